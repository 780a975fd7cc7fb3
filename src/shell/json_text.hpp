#pragma once
#include <string>
#include <string_view>

#include "core/json.hpp"

namespace launcher::shell {

// Writes a parsed JSON value back out, compactly.
std::string json_text(const core::JsonValue& value);
// A text as a JSON string.
std::string quoted(std::string_view text);

}  // namespace launcher::shell
