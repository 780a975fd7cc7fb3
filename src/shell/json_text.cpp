#include "shell/json_text.hpp"

namespace launcher::shell {

std::string quoted(std::string_view text) {
  std::string out;
  core::json_write_string(out, text);
  return out;
}

std::string json_text(const core::JsonValue& value) {
  std::string out;
  core::json_write_value(out, value, core::JsonKeyOrder::as_read);
  return out;
}

}  // namespace launcher::shell
