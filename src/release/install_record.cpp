/*
 * Keeps the install record as one JSON file in the launcher data directory, and every function
 * here finds it through installed_release_path. Reading treats an absent file as nothing
 * installed, and removing treats an absent file as success. Writing goes through a temporary file
 * in the same folder, which is then renamed over the record.
 */
#include "release/install_record.hpp"

#include "platform/directory.hpp"
#include "platform/files.hpp"

namespace launcher::release {

using core::CommandResult;
using core::fail;
using core::InstalledRecord;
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
  auto content = platform::read_whole_file(*path);
  if (!content) return fail("Could not read installed release metadata", content.error());
  // An empty inner value means the file was not there, so nothing is installed and no error is
  // returned.
  if (!*content) return std::optional<InstalledRecord>{};
  auto record = core::installed_record_from_json(**content);
  if (!record) return fail("Installed release metadata is damaged", record.error().text());
  return std::optional<InstalledRecord>(std::move(*record));
}

CommandResult<void> remove_installed_release(const core::Context& context) {
  auto path = installed_release_path(context);
  if (!path) return std::unexpected(path.error());
  // A record that is already gone leaves the same state as removing it, so only other failures are
  // reported.
  if (auto removed = platform::remove_file(*path); !removed && !removed.error().not_found())
    return fail("Could not replace installed release metadata", removed.error());
  return {};
}

CommandResult<void> write_installed_release(const core::Context& context, const InstalledRecord& record) {
  platform::FaultScope faults(context.faults);
  auto dir = context.data_directory.resolve();
  if (!dir) return std::unexpected(dir.error());
  // The directory may not exist before the first install, and the temporary file needs it.
  if (auto made = platform::create_folders(*dir); !made)
    return fail("Could not create the launcher data directory", made.error());
  auto final_path = installed_release_path(context);
  if (!final_path) return std::unexpected(final_path.error());
  // The temporary file sits beside the record, so the rename stays within one folder.
  fs::path temporary = final_path->parent_path() / temporary_name;

  std::string bytes = core::installed_record_to_json(record);

  // One rename replaces the old record, so a failure never leaves the name empty.
  auto written = platform::write_then_rename(temporary, *final_path, bytes);
  if (!written) {
    const platform::WriteThenRenameError& e = written.error();
    // Failures map to three texts: writing the temporary file, renaming it over an existing
    // record, or renaming it when no record was there.
    if (e.step == platform::WriteThenRenameError::Step::write)
      return fail("Could not save installed release metadata", e.error);
    if (e.replacing) return fail("Could not replace installed release metadata", e.error);
    return fail("Could not finalize installed release metadata", e.error);
  }
  return {};
}

}  // namespace launcher::release
