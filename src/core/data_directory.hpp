#pragma once
// The data directory: where the launcher keeps its files, and the start-up
// step that brings over those of its former identifier.
#include <filesystem>
#include <string>

#include "core/command_error.hpp"

namespace launcher::core {

struct Context;

// Where the launcher keeps its files: Roaming AppData joined with the
// application identifier; the former identifier's folder lies beside it.
struct DataDirectory {
  std::string identifier;
  std::string legacy_identifier;

  // Only resolves the path; nothing is checked or created.
  CommandResult<std::filesystem::path> resolve() const;
};

// The start-up step that brings over the files of the launcher's former
// identifier: resolves the data directory and, when the legacy folder beside
// it exists, copies what the data directory lacks. Its error ends start-up.
CommandResult<void> migrate_legacy_data(const DataDirectory& data_directory);
// The same for the Context's data directory, under its fault plan.
CommandResult<void> migrate_legacy_data(const Context& context);

// Copies into `destination` whatever it lacks from `source`, folder by folder.
// Never overwrites or deletes; links inside `source` are skipped, not followed;
// empty folders are created. The first failure stops the walk and what was
// copied before it stays.
CommandResult<void> copy_missing_tree(const std::filesystem::path& source,
                                      const std::filesystem::path& destination);

}  // namespace launcher::core
