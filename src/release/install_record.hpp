#pragma once
// installed-release.json: which release is installed, under which names and digests.
#include <filesystem>
#include <optional>

#include "core/command_error.hpp"
#include "core/context.hpp"
#include "core/records.hpp"

namespace launcher::release {

core::CommandResult<std::filesystem::path> installed_release_path(const core::Context& context);

// No record when the file does not exist; the fields come back as stored.
core::CommandResult<std::optional<core::InstalledRecord>> read_installed_release(
    const core::Context& context);

// Deletes the record, so no release counts as installed; none there is fine.
// Fails with "Could not replace installed release metadata: " + cause.
core::CommandResult<void> remove_installed_release(const core::Context& context);

// Writes the whole record to a temporary file, then renames it over the old one.
core::CommandResult<void> write_installed_release(const core::Context& context,
                                                  const core::InstalledRecord& record);

}  // namespace launcher::release
