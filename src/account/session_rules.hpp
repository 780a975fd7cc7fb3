#pragma once
// The pure steps of restore, refresh and the verification code, apart from
// their network and file work.
#include <string>
#include <string_view>

#include "account/auth_state.hpp"
#include "core/command_error.hpp"
#include "core/records.hpp"

namespace launcher::account {

// Confirms a saved session against the account answer: the e-mail must match
// byte for byte. The result is remembered.
core::CommandResult<LauncherSession> session_from_saved(const core::PersistedLauncherSession& saved,
                                                        std::string token,
                                                        const core::AccountResponse& account);

// Run with the lock held: updates name, level and Discord state of the held
// session when it still carries `token`. A known level is never cleared.
core::CommandResult<core::LauncherSessionView> merge_refreshed_account(AuthState::Value& held,
                                                                       std::string_view token,
                                                                       const core::AccountResponse& account);

// Reads and checks the verification-code reply body.
core::CommandResult<core::VerificationCodeView> parse_verification_code(std::string_view body);

}  // namespace launcher::account
