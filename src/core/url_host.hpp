#pragma once
// The URL standard's host parser.
#include <optional>
#include <string>
#include <string_view>

namespace launcher::core {

// The serialised host, or empty when the text is no valid host. `special`
// selects the domain rules (true) or the opaque-host rules of non-special
// schemes (false).
std::optional<std::string> parse_url_host(std::string_view input, bool special = true);

}  // namespace launcher::core
