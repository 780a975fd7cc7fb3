#pragma once
// The shell's built-in command groups.
#include <vector>

#include "shell/app.hpp"

namespace launcher::shell {

// The shell's own facilities: events, resources, and the read-only window,
// web-view and application queries.
std::vector<Facility> builtin_facilities(const ShellConfig& context);

}  // namespace launcher::shell
