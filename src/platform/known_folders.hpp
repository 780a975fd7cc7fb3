#pragma once
#include <expected>
#include <filesystem>
#include <string>

namespace launcher::platform {

// The per-user roaming application-data folder. The error is the cause text;
// it reads "unknown path" when the folder cannot be resolved.
std::expected<std::filesystem::path, std::string> roaming_app_data();

}  // namespace launcher::platform
