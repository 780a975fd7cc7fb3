#pragma once
// The release commands: install state, install, update check, launch and the
// install folder, and their rows of the launcher's command table.
#include <atomic>
#include <string>
#include <vector>

#include "account/auth_state.hpp"
#include "lib/command_error.hpp"
#include "lib/context.hpp"
#include "lib/invocation.hpp"
#include "lib/records.hpp"

namespace launcher::release {

// What the release commands keep between calls.
struct ReleaseState {
  // Set while an install or repair runs: two at once would share the
  // temporary files, so the second is refused.
  std::atomic<bool> install_running{false};
};

core::CommandResult<core::InstallState> get_install_state(const core::Context& context);
core::CommandResult<void> install_release(const core::Context& context, ReleaseState& state,
                                          std::string manifest_url);
core::CommandResult<core::UpdateCheckResult> check_for_updates(const core::Context& context,
                                                               std::string manifest_url);
core::CommandResult<void> launch_game(const core::Context& context, account::AuthState& auth,
                                      std::string language);
core::CommandResult<void> open_install_directory(const core::Context& context);

// get_install_state, install_release, check_for_updates, launch_game and
// open_install_directory: all tasks; install_release is bound to `state` and
// launch_game to `auth`, which outlive them.
std::vector<core::CommandRow> commands(ReleaseState& state, account::AuthState& auth);

}  // namespace launcher::release
