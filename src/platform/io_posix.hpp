#pragma once
// Descriptor helpers shared by the POSIX platform files (never included
// outside src/platform).
#include <unistd.h>

#include <cerrno>
#include <string_view>

#include "platform/files.hpp"

namespace launcher::platform::posix {

inline int fd_of(const FileHandle& handle) { return static_cast<int>(handle.get()); }

// 0 once every byte is written, else the error.
inline int write_all(int fd, std::string_view bytes) {
  const char* p = bytes.data();
  std::size_t left = bytes.size();
  while (left > 0) {
    ssize_t n = ::write(fd, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    p += n;
    left -= static_cast<std::size_t>(n);
  }
  return 0;
}

}  // namespace launcher::platform::posix
