/*
 * Resolves the launcher data directory for a command, ignoring the application handle.
 */
#include "release/data_dir.hpp"

#include "lib/data_dir.hpp"

namespace launcher::release {

core::CommandResult<std::filesystem::path> data_directory(const core::AppHandle&) {
  return core::launcher_data_dir();
}

}  // namespace launcher::release
