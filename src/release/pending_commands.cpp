// Commands whose bodies are not built yet answer with a clear text.
#include "lib/commands.hpp"

namespace launcher::release {
using namespace launcher::core;
namespace {
constexpr const char* pending = "This launcher command is not available in this build yet.";
}
CommandResult<InstallState> get_install_state(const AppHandle&) { return fail(pending); }
CommandResult<void> install_release(const AppHandle&, std::string) { return fail(pending); }
CommandResult<UpdateCheckResult> check_for_updates(const AppHandle&, std::string) {
  return fail(pending);
}
CommandResult<void> launch_game(const AppHandle&, account::AuthState&, std::string) {
  return fail(pending);
}
CommandResult<void> open_install_directory(const AppHandle&) { return fail(pending); }
}  // namespace launcher::release
