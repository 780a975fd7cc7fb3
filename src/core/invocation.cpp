/*
 * Builds the reply text for a command name no table row answers.
 */
#include "core/invocation.hpp"

namespace launcher::core {

std::string command_not_found_text(std::string_view name) {
  std::string text = "Command ";
  text.append(name).append(" not found");
  return text;
}

}  // namespace launcher::core
