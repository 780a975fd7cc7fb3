#pragma once
// The package download: streamed into a staged file in the staging folder.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "core/command_error.hpp"
#include "shell/updater/manifest.hpp"
#include "shell/updater/settings.hpp"
#include "shell/updater/staged_file.hpp"

namespace launcher::shell::updater {

struct DownloadEvents {
  std::function<void(std::optional<std::uint64_t> content_length)> started;
  std::function<void(std::size_t chunk_length)> progress;
  std::function<void()> finished;
};

// Streams the package into a staged file beside the executable.
core::CommandResult<StagedFile> download(const Settings& settings, const Update& update, Timeout timeout,
                                         const DownloadEvents& events);

}  // namespace launcher::shell::updater
