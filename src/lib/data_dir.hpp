#pragma once
#include <filesystem>

#include "lib/command_error.hpp"

namespace launcher::core {

// Copies into `destination` whatever it lacks from `source`, folder by folder.
// Never overwrites or deletes; links inside `source` are skipped, not followed;
// empty folders are created. The first failure stops the walk and what was
// copied before it stays.
CommandResult<void> copy_missing_tree(const std::filesystem::path& source,
                                      const std::filesystem::path& destination);

}  // namespace launcher::core
