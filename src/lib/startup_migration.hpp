#pragma once
#include "lib/command_error.hpp"
#include "lib/context.hpp"

namespace launcher::core {

// The start-up step that brings over the files of the launcher's former
// identifier: resolves the data directory and, when the legacy folder beside
// it exists, copies what the data directory lacks. Its error ends start-up.
CommandResult<void> migrate_legacy_data(const DataDirectory& data_directory);

}  // namespace launcher::core
