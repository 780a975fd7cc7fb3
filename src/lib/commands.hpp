/*
 * Declares the thirteen command bodies the dispatcher calls, grouped by namespace: release for
 * installing, updating and launching the game; account for sign-in sessions and the verification
 * code; and core for sign-out and opening outside pages. Each returns a CommandResult, whose error
 * message the dispatcher sends back as the rejection. The bodies that keep sign-in state take an
 * AuthState by reference, and the three open-page commands take no arguments.
 */
#pragma once
// The thirteen launcher commands' bodies, as the dispatcher calls them.
#include <optional>
#include <string>

#include "lib/command_error.hpp"
#include "lib/events.hpp"
#include "lib/records.hpp"

namespace launcher::account {
// Only declared, since the bodies take it by reference and need no layout here.
class AuthState;
}

namespace launcher::release {
core::CommandResult<core::InstallState> get_install_state(const core::AppHandle& app);
core::CommandResult<void> install_release(const core::AppHandle& app, std::string manifest_url);
core::CommandResult<core::UpdateCheckResult> check_for_updates(const core::AppHandle& app,
                                                               std::string manifest_url);
core::CommandResult<void> launch_game(const core::AppHandle& app, account::AuthState& auth,
                                      std::string language);
core::CommandResult<void> open_install_directory(const core::AppHandle& app);
}  // namespace launcher::release

namespace launcher::account {
core::CommandResult<core::LauncherSessionView> login_launcher(const core::AppHandle& app,
                                                              AuthState& auth, std::string email,
                                                              std::string password,
                                                              bool remember_me);
core::CommandResult<std::optional<core::LauncherSessionView>> get_launcher_session(
    const core::AppHandle& app, AuthState& auth);
core::CommandResult<core::LauncherSessionView> refresh_launcher_session(AuthState& auth);
core::CommandResult<core::VerificationCodeView> get_discord_verification_code(AuthState& auth);
}  // namespace launcher::account

namespace launcher::core {
CommandResult<SignOutResult> sign_out(const AppHandle& app, account::AuthState& auth);
CommandResult<void> open_account_page();
CommandResult<void> open_discord_page();
CommandResult<void> open_discord_verification_channel();
}  // namespace launcher::core
