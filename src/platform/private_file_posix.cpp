/*
 * Writes and reads whole files with raw POSIX calls, retrying reads and writes that a signal cut
 * short. The writer keeps the first error it meets but always closes the descriptor. The reader
 * reports a missing file as an empty optional rather than an error.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/private_file.hpp"

namespace launcher::platform {

std::expected<void, int> write_private_file(const std::filesystem::path& path,
                                            std::string_view bytes) {
  // Mode 0600 applies only when this call creates the file; the fchmod below narrows an existing
  // one.
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return std::unexpected(errno);
  int error = 0;
  // An older file may carry wider bits; another owner's file keeps its own.
  if (::fchmod(fd, 0600) != 0 && errno != EPERM) error = errno;
  std::size_t done = 0;
  while (error == 0 && done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      error = errno;
    } else {
      done += static_cast<std::size_t>(n);
    }
  }
  // close may report an error of its own; it counts only when no earlier error is kept.
  if (::close(fd) != 0 && error == 0) error = errno;
  if (error) return std::unexpected(error);
  return {};
}

std::expected<std::optional<std::string>, int> read_whole_file(
    const std::filesystem::path& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    // ENOENT covers both a missing file and a missing folder on the path.
    if (errno == ENOENT) return std::nullopt;
    return std::unexpected(errno);
  }
  std::string bytes;
  char buffer[4096];
  int error = 0;
  for (;;) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      error = errno;
      break;
    }
    if (n == 0) break;
    bytes.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  if (error) return std::unexpected(error);
  return bytes;
}

}  // namespace launcher::platform
