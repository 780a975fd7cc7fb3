#include <cerrno>
#include <cstring>
#include <string>

#include "platform/os_error.hpp"

namespace launcher::platform {

OsError os_error(int code) {
  char buffer[256];
  // GNU strerror_r returns the message, which may not be the buffer.
  const char* message = strerror_r(code, buffer, sizeof buffer);
  return OsError{code, message};
}

OsError last_os_error() { return os_error(errno); }

bool OsError::not_found() const { return code == ENOENT; }

bool OsError::too_long() const { return code == ENAMETOOLONG; }

std::string os_error_text(int code) { return os_error(code).text(); }

}  // namespace launcher::platform
