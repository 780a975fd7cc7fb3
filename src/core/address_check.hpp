#pragma once
// The launcher's network policy for one address: it must parse, use https
// (plain http only for local development hosts) and carry no credentials.
#include <expected>
#include <string_view>

#include "core/command_error.hpp"
#include "core/url.hpp"

namespace launcher::core {

inline constexpr std::string_view kInvalidUrlText = "The release manifest contains an invalid URL.";
inline constexpr std::string_view kHttpsRequiredText =
    "Release downloads must use HTTPS. HTTP is allowed only for localhost development.";
inline constexpr std::string_view kCredentialsText = "Credentials are not allowed inside release URLs.";

// Whether plain http may reach a local development host ("localhost",
// "127.0.0.1", "[::1]", compared on the parser's host text).
enum class LocalHttp { allowed, refused };

// The scheme and host rule alone: https, or plain http to a local
// development host when `local_http` allows it.
bool secure_address(const Url& url, LocalHttp local_http);

// The parsed address, or one of the three texts above. Request the answer's
// href(), never the text that was passed in.
std::expected<Url, CommandError> validate_release_url(std::string_view address);

}  // namespace launcher::core
