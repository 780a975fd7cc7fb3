/*
 * Asks the system for the running module's file name, doubling the buffer until the whole name
 * fits.
 */
#include <windows.h>

#include <string>

#include "platform/executable_path.hpp"

namespace launcher::platform {

std::expected<std::filesystem::path, OsError> executable_path() {
  std::wstring buffer(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (n == 0) return std::unexpected(last_os_error());
    // A count equal to the size means a cut name: 260 grows to 520.
    if (n < buffer.size()) {
      buffer.resize(n);
      return std::filesystem::path(buffer);
    }
    buffer.resize(buffer.size() * 2);
  }
}

}  // namespace launcher::platform
