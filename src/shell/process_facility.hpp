#pragma once
#include <filesystem>
#include <string>

#include "core/command_error.hpp"
#include "shell/app.hpp"

namespace launcher::shell {

// Remembers the running executable's path at start, before an update can
// replace the file behind it.
void remember_executable_path();
const std::filesystem::path& executable_path();

// Starts the launcher again and ends this process, so it returns only a failure.
core::CommandResult<void> restart_process();

// "process": `restart`. The page is never granted `exit`, so the shell has none.
Facility process_facility();

}  // namespace launcher::shell
