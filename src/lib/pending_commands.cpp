// Commands whose bodies are not built yet answer with a clear text.
#include "lib/commands.hpp"

namespace launcher::core {
namespace {
constexpr const char* pending = "This launcher command is not available in this build yet.";
}
CommandResult<SignOutResult> sign_out(const AppHandle&, account::AuthState&) { return fail(pending); }
}  // namespace launcher::core
