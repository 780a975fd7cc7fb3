#pragma once
// Standard base64 (RFC 4648, with padding), as minisign keys and signatures
// are carried.
#include <string>
#include <string_view>

#include "core/command_error.hpp"

namespace launcher::core {

// The bytes of `text`; line breaks in it are skipped. Fails with "invalid
// base64 length", "invalid base64 character at offset N" (N counted without
// the line breaks) or "invalid base64 padding".
CommandResult<std::string> base64_decode(std::string_view text);

}  // namespace launcher::core
