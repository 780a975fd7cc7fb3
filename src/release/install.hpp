#pragma once
// Installing or repairing the release a manifest names: both files
// downloaded and verified, then the install record written.
#include <atomic>
#include <string>

#include "core/command_error.hpp"
#include "core/context.hpp"

namespace launcher::release {

// What the release commands keep between calls.
struct ReleaseState {
  // Set while an install or repair runs: two at once would share the
  // temporary files, so the second is refused.
  std::atomic<bool> install_running{false};
};

core::CommandResult<void> install_release(const core::Context& context, ReleaseState& state,
                                          std::string manifest_url);

}  // namespace launcher::release
