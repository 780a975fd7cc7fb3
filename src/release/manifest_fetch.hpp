#pragma once
// The release manifest fetched from its address, parsed and validated.
#include <string_view>

#include "core/command_error.hpp"
#include "core/context.hpp"
#include "core/records.hpp"
#include "release/manifest.hpp"

namespace launcher::release {

// Fetches, parses and validates the manifest at the address.
core::CommandResult<core::ReleaseManifest> fetch_release_manifest(const core::Context& context,
                                                                  std::string_view manifest_url);

// Parses a manifest body and validates it (the fetch's last two steps).
core::CommandResult<core::ReleaseManifest> parse_release_manifest(std::string_view body);

}  // namespace launcher::release
