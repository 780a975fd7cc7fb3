#include <fcntl.h>
#include <sys/file.h>

#include <cerrno>

#include "platform/fault_point.hpp"
#include "platform/file_lock.hpp"
#include "platform/io_posix.hpp"

namespace launcher::platform {

std::expected<std::optional<FileLock>, OsError> FileLock::try_lock(const std::filesystem::path& path) {
  LAUNCHER_FAULT(fault, return std::unexpected(*fault));
  // flock locks the open file, not the process: a second open in this
  // process is refused as another process's would be.
  FileHandle fd(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
  if (!fd) return std::unexpected(last_os_error());
  while (::flock(posix::fd_of(fd), LOCK_EX | LOCK_NB) != 0) {
    if (errno == EWOULDBLOCK) return std::optional<FileLock>{};
    if (errno != EINTR) return std::unexpected(last_os_error());
  }
  return std::optional<FileLock>(FileLock(std::move(fd)));
}

}  // namespace launcher::platform
