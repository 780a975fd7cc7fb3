/*
 * Converts between text and JSON for the shell: quotes a string, and writes a parsed value
 * compactly with its keys in the order they were read.
 */
#include "shell/json_text.hpp"

#include "core/command_call.hpp"

namespace launcher::shell {

std::string quoted(std::string_view text) { return core::json_quoted(text); }

std::string json_text(const core::JsonValue& value) {
  std::string out;
  core::json_write_value(out, value, core::JsonKeyOrder::as_read);
  return out;
}

}  // namespace launcher::shell
