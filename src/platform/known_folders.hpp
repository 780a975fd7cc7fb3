#pragma once
#include <expected>
#include <filesystem>

#include "platform/os_error.hpp"

namespace launcher::platform {

// The per-user roaming application-data folder. When it cannot be resolved,
// the error's message reads "unknown path" (the cause callers show).
std::expected<std::filesystem::path, OsError> roaming_app_data();

}  // namespace launcher::platform
