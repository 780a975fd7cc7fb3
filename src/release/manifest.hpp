#pragma once
// The release manifest's rules: the fixed limits and the checks of its fields.
#include <cstdint>
#include <string>
#include <string_view>

#include "core/command_error.hpp"
#include "core/records.hpp"

namespace launcher::release {

inline constexpr std::uint64_t max_manifest_bytes = 1'048'576;
inline constexpr std::uint64_t max_artifact_bytes = 536'870'912;

core::CommandResult<void> validate_manifest(const core::ReleaseManifest& manifest);
core::CommandResult<void> validate_artifact(const core::Artifact& artifact);
core::CommandResult<core::Artifact> select_runtime_artifact(const core::ReleaseManifest& manifest);
// One plain path component: letters, digits, space, '-', '.', '_'; at most 128
// bytes; not "." and without "..".
core::CommandResult<void> validate_manifest_text(std::string_view value, std::string_view label);

}  // namespace launcher::release
