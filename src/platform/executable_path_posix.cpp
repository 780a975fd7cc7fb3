/*
 * Finds the running executable by reading the /proc/self/exe link; a failed read becomes an
 * OsError with its error value.
 */
#include <system_error>

#include "platform/executable_path.hpp"

namespace launcher::platform {

std::expected<std::filesystem::path, OsError> executable_path() {
  std::error_code error;
  std::filesystem::path path = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return std::unexpected(os_error(error.value()));
  return path;
}

}  // namespace launcher::platform
