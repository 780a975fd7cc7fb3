#pragma once
#include <cstdint>
#include <filesystem>

#include "account/auth_state.hpp"
#include "core/command_error.hpp"
#include "core/context.hpp"
#include "core/records.hpp"

namespace launcher::app {

// Deletes every saved game login ("tqvr_data.sol", any ASCII letter case)
// under `folder`, searching its subfolders and never following a link. A
// missing folder counts 0. Answers how many were deleted.
core::CommandResult<std::uint32_t> remove_saved_flash_logins(const std::filesystem::path& folder);

// Deletes the saved game logins of the three Flash Player trees under Roaming
// AppData, then drops the held session and empties the saved session file.
core::CommandResult<core::SignOutResult> sign_out(const core::Context& context, account::AuthState& auth);

}  // namespace launcher::app
