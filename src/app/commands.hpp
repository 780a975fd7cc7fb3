#pragma once
// The app's own rows of the command table: sign-out and the three web pages,
// all synchronous.
#include <span>

#include "lib/invocation.hpp"

namespace launcher::app {

std::span<const core::CommandRow> commands();

}  // namespace launcher::app
