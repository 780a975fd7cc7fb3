#pragma once
// What the page shows about the installed release: the install folder and
// the installed version, if any.
#include "core/command_error.hpp"
#include "core/context.hpp"
#include "core/records.hpp"

namespace launcher::release {

core::CommandResult<core::InstallState> get_install_state(const core::Context& context);

}  // namespace launcher::release
