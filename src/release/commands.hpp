#pragma once
// The release commands' rows of the launcher's command table.
#include <vector>

#include "account/auth_state.hpp"
#include "core/invocation.hpp"
#include "release/install.hpp"

namespace launcher::release {

// get_install_state, install_release, check_for_updates, launch_game and
// open_install_directory: all tasks; install_release is bound to `state` and
// launch_game to `auth`, which outlive them.
std::vector<core::CommandRow> commands(ReleaseState& state, account::AuthState& auth);

}  // namespace launcher::release
