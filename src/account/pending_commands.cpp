// Commands whose bodies are not built yet answer with a clear text.
#include "lib/commands.hpp"

namespace launcher::account {
using namespace launcher::core;
namespace {
// The one text shared by all four stubs.
constexpr const char* pending = "This launcher command is not available in this build yet.";
}
// Every stub ignores its arguments and fails with the same pending text, so callers get a plain
// error instead of a result.
CommandResult<LauncherSessionView> login_launcher(const AppHandle&, AuthState&, std::string,
                                                  std::string, bool) {
  return fail(pending);
}
CommandResult<std::optional<LauncherSessionView>> get_launcher_session(const AppHandle&,
                                                                       AuthState&) {
  return fail(pending);
}
CommandResult<LauncherSessionView> refresh_launcher_session(AuthState&) { return fail(pending); }
CommandResult<VerificationCodeView> get_discord_verification_code(AuthState&) {
  return fail(pending);
}
}  // namespace launcher::account
