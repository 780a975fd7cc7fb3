#include <cerrno>
#include <cstdlib>
#include <string_view>

#include "platform/known_folders.hpp"

namespace launcher::platform {

namespace {
// A relative base would depend on the current folder; treat it as unset.
bool usable(const char* value) { return value != nullptr && value[0] == '/'; }
}  // namespace

std::expected<std::filesystem::path, OsError> roaming_app_data() {
  if (const char* data_home = std::getenv("XDG_DATA_HOME"); usable(data_home)) {
    return std::filesystem::path(data_home);
  }
  if (const char* home = std::getenv("HOME"); usable(home)) {
    return std::filesystem::path(home) / ".local" / "share";
  }
  return std::unexpected(OsError{ENOENT, "unknown path"});
}

}  // namespace launcher::platform
