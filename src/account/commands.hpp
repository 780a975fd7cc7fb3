#pragma once
// The account commands: sign-in, restore, refresh and the verification code,
// and their rows of the launcher's command table.
#include <optional>
#include <string>
#include <vector>

#include "account/auth_state.hpp"
#include "core/command_error.hpp"
#include "core/context.hpp"
#include "core/invocation.hpp"
#include "core/records.hpp"

namespace launcher::account {

core::CommandResult<core::LauncherSessionView> login_launcher(const core::Context& context, AuthState& auth,
                                                              std::string email, std::string password,
                                                              bool remember_me);
core::CommandResult<std::optional<core::LauncherSessionView>> get_launcher_session(
    const core::Context& context, AuthState& auth);
core::CommandResult<core::LauncherSessionView> refresh_launcher_session(const core::Context& context,
                                                                        AuthState& auth);
core::CommandResult<core::VerificationCodeView> get_discord_verification_code(const core::Context& context,
                                                                              AuthState& auth);

// login_launcher, get_launcher_session, refresh_launcher_session and
// get_discord_verification_code: tasks, each bound to `auth`, which outlives them.
std::vector<core::CommandRow> commands(AuthState& auth);

}  // namespace launcher::account
