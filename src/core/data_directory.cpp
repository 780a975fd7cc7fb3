#include "core/data_directory.hpp"

#include "core/context.hpp"

#include "platform/directory.hpp"
#include "platform/known_folders.hpp"
#include "platform/os_error.hpp"
#include "platform/utf8_path.hpp"

namespace launcher::core {

CommandResult<std::filesystem::path> DataDirectory::resolve() const {
  auto roaming = platform::roaming_app_data();
  if (!roaming) return fail("Could not locate the launcher data directory", roaming.error().message);
  return *roaming / platform::utf8_path(identifier);
}

CommandResult<void> migrate_legacy_data(const DataDirectory& data_directory) {
  auto data_dir = data_directory.resolve();
  if (!data_dir) return std::unexpected(data_dir.error());
  if (!data_dir->has_parent_path() || data_dir->parent_path() == *data_dir) {
    return fail("Could not locate the Tarq Velmora data root.");
  }
  const std::filesystem::path legacy =
      data_dir->parent_path() / platform::utf8_path(data_directory.legacy_identifier);

  // A failing query counts as no legacy folder.
  auto kind = platform::path_kind(legacy);
  if (!kind || *kind == platform::PathKind::missing) return {};
  if (legacy == *data_dir) return {};
  return copy_missing_tree(legacy, *data_dir);
}

CommandResult<void> migrate_legacy_data(const Context& context) {
  platform::FaultScope faults(context.faults);
  return migrate_legacy_data(context.data_directory);
}

CommandResult<void> copy_missing_tree(const std::filesystem::path& source,
                                      const std::filesystem::path& destination) {
  if (auto made = platform::create_folders(destination); !made) {
    return fail("Could not create the Tarq Velmora data directory", made.error());
  }
  auto reader = platform::DirectoryReader::open(source);
  if (!reader) {
    return fail("Could not read the legacy launcher data directory", reader.error());
  }
  for (;;) {
    auto entry = reader->next();
    if (!entry) return fail("Could not inspect legacy launcher data", entry.error());
    if (!entry->has_value()) return {};
    const platform::DirectoryEntry& item = **entry;
    const std::filesystem::path target = destination / item.name;

    switch (item.kind) {
      case platform::EntryKind::link:
      // A named pipe, socket or device cannot be copied as a file (nor read
      // without blocking): skipped like a link.
      case platform::EntryKind::other: break;
      case platform::EntryKind::folder: {
        // A file (or anything but a folder) already holding the name would make
        // the folder impossible to create at every start; keep it and go on.
        if (platform::name_taken(target)) {
          auto kind = platform::path_kind(target);
          if (!kind || *kind != platform::PathKind::folder) break;
        }
        if (auto copied = copy_missing_tree(source / item.name, target); !copied) return copied;
        break;
      }
      case platform::EntryKind::file: {
        auto kind = platform::path_kind(target);
        if (kind && *kind != platform::PathKind::missing) break;
        // A dangling link holding the name: the copy never writes over it, so
        // copying would fail at every start. Keep the link and go on.
        if (platform::name_taken(target)) break;
        if (auto copied = platform::copy_file_new(source / item.name, target); !copied) {
          return fail("Could not migrate legacy Tarq Velmora data", copied.error());
        }
        break;
      }
    }
  }
}

}  // namespace launcher::core
