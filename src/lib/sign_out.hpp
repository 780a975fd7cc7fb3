#pragma once
#include <cstdint>
#include <filesystem>

#include "lib/command_error.hpp"

namespace launcher::core {

// Deletes every saved game login ("tqvr_data.sol", any ASCII letter case)
// under `folder`, searching its subfolders and never following a link. A
// missing folder counts 0. Answers how many were deleted.
CommandResult<std::uint32_t> remove_saved_flash_logins(const std::filesystem::path& folder);

}  // namespace launcher::core
