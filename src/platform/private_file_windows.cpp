/*
 * CreateFileW with CREATE_ALWAYS makes or truncates the file, and WriteFile gets the bytes in
 * chunks a DWORD can hold. Reads loop until ReadFile reports zero bytes. Handle closes the file on
 * every early return. The writer closes the file itself to see that call's error, then marks the
 * handle spent so it is not closed twice.
 */
#include <windows.h>

#include "platform/private_file.hpp"
#include "platform/wide_windows.hpp"

namespace launcher::platform {

namespace {
// Owns one file handle and closes it on destruction unless it holds INVALID_HANDLE_VALUE.
struct Handle {
  HANDLE h;
  ~Handle() {
    if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
  }
};
}  // namespace

// The file lives in the user's profile, whose inherited ACL already keeps
// other users out.
std::expected<void, int> write_private_file(const std::filesystem::path& path, std::string_view bytes) {
  // Share mode 0: no one else may open the file while it is being written.
  Handle file{CreateFileW(wide_path(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                          nullptr)};
  if (file.h == INVALID_HANDLE_VALUE) return std::unexpected(static_cast<int>(GetLastError()));
  std::size_t done = 0;
  while (done < bytes.size()) {
    // WriteFile takes a DWORD length, so each call gets at most 1 << 30 bytes; a 3 GiB string, for
    // example, goes out in three calls.
    DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - done, 1u << 30));
    DWORD written = 0;
    if (!WriteFile(file.h, bytes.data() + done, chunk, &written, nullptr))
      return std::unexpected(static_cast<int>(GetLastError()));
    done += written;
  }
  if (!CloseHandle(file.h)) {
    file.h = INVALID_HANDLE_VALUE;
    return std::unexpected(static_cast<int>(GetLastError()));
  }
  file.h = INVALID_HANDLE_VALUE;
  return {};
}

std::expected<std::optional<std::string>, int> read_whole_file(const std::filesystem::path& path) {
  Handle file{CreateFileW(wide_path(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                          nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr)};
  if (file.h == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    // ERROR_PATH_NOT_FOUND means a folder on the path is missing, which the header also maps to
    // std::nullopt.
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return std::nullopt;
    return std::unexpected(static_cast<int>(error));
  }
  std::string bytes;
  char buffer[4096];
  for (;;) {
    DWORD n = 0;
    if (!ReadFile(file.h, buffer, sizeof buffer, &n, nullptr)) return std::unexpected(static_cast<int>(GetLastError()));
    if (n == 0) break;
    bytes.append(buffer, n);
  }
  return bytes;
}

}  // namespace launcher::platform
