#pragma once
#include <filesystem>
#include <string>

#include "shell/app.hpp"

namespace launcher::shell {

// Remembers the running executable's path at start, before an update can
// replace the file behind it.
void remember_executable_path();
const std::filesystem::path& executable_path();

// Starts the launcher again and ends this process; returns only on failure.
std::string restart_process();

// "process": `restart`. The page is never granted `exit`, so the shell has none.
Facility process_facility();

}  // namespace launcher::shell
