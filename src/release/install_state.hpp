#pragma once
// What the page shows about the installed release: the install folder and
// the installed version, if any.
#include "lib/command_error.hpp"
#include "lib/context.hpp"
#include "lib/records.hpp"

namespace launcher::release {

core::CommandResult<core::InstallState> get_install_state(const core::Context& context);

}  // namespace launcher::release
