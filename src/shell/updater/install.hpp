#pragma once
// The verified install: the package's signature against the update key, then
// the executable replaced or the installer started.
#include <string>
#include <string_view>
#include <vector>

#include "core/command_error.hpp"
#include "shell/updater/download.hpp"
#include "shell/updater/manifest.hpp"
#include "shell/updater/settings.hpp"
#include "shell/updater/staged_file.hpp"

namespace launcher::shell::updater {

// The installer's arguments for an install mode of the configuration.
core::CommandResult<std::vector<std::string>> installer_arguments(std::string_view install_mode);

// The package's signature against the update key; the signed trusted comment
// must name `version`, and `version` must be newer than the running one.
core::CommandResult<void> verify(const Settings& settings, const StagedFile& package,
                                 std::string_view signature_base64, std::string_view version);

// The package, or the one entry of a ZIP archive of it, as the target's form
// says: an executable replaces the running one by rename, keeping its
// permissions; an installer is started in passive mode and this process then
// ends with exit code 0, so that call returns only a failure.
core::CommandResult<void> install(const Settings& settings, StagedFile& package);

// What "download_and_install" runs: download, verify, install. Nothing is
// replaced, and no staged file is left, unless every step succeeds.
core::CommandResult<void> download_and_install(const Settings& settings, const Update& update,
                                               Timeout timeout, const DownloadEvents& events);

}  // namespace launcher::shell::updater
