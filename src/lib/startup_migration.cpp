/*
 * Start-up migration: resolves the data directory, takes the folder named by the legacy identifier
 * beside it, and, when that folder exists and is a different path, hands both to
 * copy_missing_tree, whose error is returned as is.
 */
#include "lib/startup_migration.hpp"

#include "lib/data_dir.hpp"
#include "platform/directory.hpp"
#include "platform/utf8_path.hpp"

namespace launcher::core {

CommandResult<void> migrate_legacy_data(const DataDirectory& data_directory) {
  auto data_dir = data_directory.resolve();
  if (!data_dir) return std::unexpected(data_dir.error());
  // A root such as "/" is its own parent, so no sibling legacy folder can be named beside it.
  if (!data_dir->has_parent_path() || data_dir->parent_path() == *data_dir) {
    return fail("Could not locate the Tarq Velmora data root.");
  }
  const std::filesystem::path legacy =
      data_dir->parent_path() / platform::utf8_path(data_directory.legacy_identifier);

  // A failing query counts as no legacy folder.
  auto kind = platform::path_kind(legacy);
  if (!kind || *kind == platform::PathKind::missing) return {};
  // A legacy identifier that names the data directory itself would copy a folder onto itself.
  if (legacy == *data_dir) return {};
  return copy_missing_tree(legacy, *data_dir);
}

}  // namespace launcher::core
