/*
 * Reads a variable through getenv: none when unset, otherwise its bytes copied into a string.
 */
#include <cstdlib>

#include "platform/environment.hpp"

namespace launcher::platform {

std::optional<std::string> environment_value(const std::string& name) {
  const char* value = std::getenv(name.c_str());
  if (!value) return std::nullopt;
  return value;
}

}  // namespace launcher::platform
