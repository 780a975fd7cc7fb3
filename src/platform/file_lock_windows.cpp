#include <windows.h>

#include "platform/fault_point.hpp"
#include "platform/file_lock.hpp"
#include "platform/wide_windows.hpp"

namespace launcher::platform {

std::expected<std::optional<FileLock>, OsError> FileLock::try_lock(const std::filesystem::path& path) {
  LAUNCHER_FAULT(fault, return std::unexpected(*fault));
  // Shared opens, so a program that only looks at the file cannot block the
  // lock; the byte range lock is what excludes, for every other handle.
  HANDLE h = CreateFileW(wide_path(path).c_str(), GENERIC_READ | GENERIC_WRITE,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return std::unexpected(last_os_error());
  FileHandle file(reinterpret_cast<std::intptr_t>(h));
  OVERLAPPED at{};
  if (!LockFileEx(h, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at)) {
    const DWORD error = GetLastError();
    if (error == ERROR_LOCK_VIOLATION || error == ERROR_IO_PENDING) return std::optional<FileLock>{};
    return std::unexpected(os_error(static_cast<int>(error)));
  }
  return std::optional<FileLock>(FileLock(std::move(file)));
}

}  // namespace launcher::platform
