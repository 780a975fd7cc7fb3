#include "release/data_dir.hpp"

#include <cstdlib>

namespace launcher::release {

core::CommandResult<std::filesystem::path> data_directory(const core::AppHandle&) {
  const char* xdg = std::getenv("XDG_DATA_HOME");
  std::filesystem::path base;
  if (xdg && *xdg == '/') base = xdg;
  else if (const char* home = std::getenv("HOME"); home && *home == '/') base = std::filesystem::path(home) / ".local/share";
  else return core::fail("Could not locate the launcher data directory", "unknown path");
  return base / "com.tarqvelmora.launcher";
}

}  // namespace launcher::release
