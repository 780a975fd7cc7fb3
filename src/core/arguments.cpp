/*
 * Builds the argument-error sentence on one string: key "path", command "open" and cause "x" give
 * "invalid args `path` for command `open`: x".
 */
#include "core/arguments.hpp"

namespace launcher::core {

std::string invalid_args_text(std::string_view command, std::string_view key, std::string_view cause) {
  std::string text = "invalid args `";
  text.append(key).append("` for command `").append(command).append("`: ").append(cause);
  return text;
}

}  // namespace launcher::core
