#pragma once
// The running launcher's own executable.
#include <expected>
#include <filesystem>

#include "platform/os_error.hpp"

namespace launcher::platform {

// The path the running executable was started from; read it at start, before
// an update can replace the file behind it.
std::expected<std::filesystem::path, OsError> executable_path();

}  // namespace launcher::platform
