#pragma once
// Showing the install folder in the user's file manager.
#include "core/command_error.hpp"
#include "core/context.hpp"

namespace launcher::release {

core::CommandResult<void> open_install_directory(const core::Context& context);

}  // namespace launcher::release
