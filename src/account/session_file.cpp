#include "account/session_file.hpp"

namespace launcher::account {

using namespace launcher::core;

namespace {
constexpr const char* pending = "This launcher command is not available in this build yet.";
}

CommandResult<std::filesystem::path> launcher_session_path(const AppHandle&) {
  return fail(pending);
}
CommandResult<std::string> protect_token(std::string_view) { return fail(pending); }
CommandResult<std::string> unprotect_token(std::string_view) { return fail(pending); }
CommandResult<void> save_launcher_session(const AppHandle&, const LauncherSession&) {
  return fail(pending);
}
CommandResult<void> clear_launcher_session(const AppHandle&) { return fail(pending); }
CommandResult<std::optional<SavedSession>> read_saved_session(const AppHandle&) {
  return fail(pending);
}

}  // namespace launcher::account
