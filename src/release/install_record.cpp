#include "release/install_record.hpp"

#include "release/files.hpp"

namespace launcher::release {

using core::CommandResult;
using core::InstalledRecord;
using core::fail;
namespace fs = std::filesystem;

namespace {
constexpr const char* record_name = "installed-release.json";
constexpr const char* temporary_name = "installed-release.json.download";
}  // namespace

CommandResult<fs::path> installed_release_path(const core::Context& context) {
  auto dir = context.data_directory.resolve();
  if (!dir) return std::unexpected(dir.error());
  return *dir / record_name;
}

CommandResult<std::optional<InstalledRecord>> read_installed_release(const core::Context& context) {
  auto path = installed_release_path(context);
  if (!path) return std::unexpected(path.error());
  auto content = files::read_whole_file(*path);
  if (!content) return fail("Could not read installed release metadata", content.error());
  if (!*content) return std::optional<InstalledRecord>{};
  auto record = core::installed_record_from_json(**content);
  if (!record) return fail("Installed release metadata is damaged", record.error().text());
  return std::optional<InstalledRecord>(std::move(*record));
}

CommandResult<void> write_installed_release(const core::Context& context,
                                            const InstalledRecord& record) {
  auto dir = context.data_directory.resolve();
  if (!dir) return std::unexpected(dir.error());
  if (auto made = files::create_directories(*dir); !made)
    return fail("Could not create the launcher data directory", made.error());
  auto final_path = installed_release_path(context);
  if (!final_path) return std::unexpected(final_path.error());
  fs::path temporary = final_path->parent_path() / temporary_name;

  std::string bytes = core::installed_record_to_json(record);

  auto file = files::OutputFile::create(temporary);
  if (!file) return fail("Could not save installed release metadata", file.error());
  if (auto written = file->write(bytes); !written)
    return fail("Could not save installed release metadata", written.error());
  if (auto closed = file->close(); !closed)
    return fail("Could not save installed release metadata", closed.error());

  // One rename replaces the old record, so a failure never leaves the name empty.
  bool had_record = files::presence(*final_path) != files::Presence::absent;
  if (auto moved = files::rename_over(temporary, *final_path); !moved) {
    if (had_record) return fail("Could not replace installed release metadata", moved.error());
    return fail("Could not finalize installed release metadata", moved.error());
  }
  return {};
}

}  // namespace launcher::release
