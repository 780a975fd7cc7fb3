#include <cstring>
#include <string>

#include "platform/os_error.hpp"

namespace launcher::platform {

std::string os_error_text(int code) {
  char buffer[256];
  // GNU strerror_r returns the message, which may not be the buffer.
  const char* message = strerror_r(code, buffer, sizeof buffer);
  return std::string(message) + " (os error " + std::to_string(code) + ")";
}

}  // namespace launcher::platform
