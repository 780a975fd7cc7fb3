#pragma once
// The updater's side of a transfer: its client, its requests, its address
// rule and its words for a failed GET.
#include <string>
#include <string_view>

#include "core/command_error.hpp"
#include "core/http_client.hpp"
#include "shell/updater/settings.hpp"

namespace launcher::shell::updater {

inline constexpr std::string_view update_address_text = "The launcher update address must use HTTPS.";
inline constexpr std::string_view package_address_text =
    "The launcher update package address must use HTTPS.";

// The core's address rule: https only, or plain http to a local host when
// the settings allow it (test builds).
bool acceptable_address(const Settings& settings, std::string_view url);

// The launcher's HTTP client, trusting the system's roots.
core::CommandResult<core::HttpClient> updater_client(const Settings& settings);

core::HttpRequest get_request(const std::string& url, Timeout timeout);

// A failed GET in the updater's words: `address_text` for a refused redirect,
// `read_text` once the body had begun.
std::unexpected<core::CommandError> transfer_error(const std::string& url, const core::HttpError& error,
                                                   std::string_view address_text, std::string_view read_text);

}  // namespace launcher::shell::updater
