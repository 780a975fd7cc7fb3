#pragma once
#include "lib/command_error.hpp"

namespace launcher::core {

// The start-up step that brings over the files of the launcher's former
// identifier: resolves the data directory and, when the legacy folder beside
// it exists, copies what the data directory lacks. Its error ends start-up.
CommandResult<void> migrate_legacy_data();

}  // namespace launcher::core
