#pragma once
// One game file: streamed to NAME.download, counted and hashed as it arrives,
// checked against its declared size and digest, then renamed into place.
#include <filesystem>
#include <functional>
#include <string_view>

#include "core/command_error.hpp"
#include "core/context.hpp"
#include "core/http_client.hpp"
#include "core/records.hpp"

namespace launcher::release {

// A program gets its execute permission as it takes its final name.
enum class FileKind { data, program };

// Sends one "download-progress" event per received chunk, with `stage` and
// `message`. The final file is untouched unless the new one passed both checks;
// `before_replace`, when given, runs just before it is replaced, and its
// failure leaves it untouched too.
core::CommandResult<void> download_artifact(
    const core::Context& context, core::HttpClient& client, const core::Artifact& artifact,
    std::string_view stage, std::string_view message, const std::filesystem::path& release_folder,
    FileKind kind = FileKind::data,
    const std::function<core::CommandResult<void>()>& before_replace = nullptr);

}  // namespace launcher::release
