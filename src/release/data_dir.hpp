#pragma once
#include <filesystem>

#include "lib/command_error.hpp"
#include "lib/events.hpp"

namespace launcher::release {

// The launcher data directory (resolved only, never created here).
core::CommandResult<std::filesystem::path> data_directory(const core::AppHandle& app);

}  // namespace launcher::release
