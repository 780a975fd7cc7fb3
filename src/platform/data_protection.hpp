#pragma once
// Protection of small secrets for the current user, so that a saved blob
// unlocks only for the user (and machine account) that made it.
//
// Windows: the system's data protection. POSIX: AES-256-GCM under a random
// per-user key, kept in a file of mode 0600 in the user's configuration
// folder ($XDG_CONFIG_HOME, else ~/.config), in a folder of mode 0700 named
// after the application identifier; both are narrowed to those modes
// whenever the key is read. A blob made under another key, or altered, does
// not unlock. A key file that cannot be a key (wrong length, unreadable) is
// replaced by a new key when data is next protected, the way a first key is
// made; what was protected under the old key no longer unlocks.
#include <cstdint>
#include <expected>
#include <span>
#include <string_view>
#include <vector>

#include "platform/os_error.hpp"

namespace launcher::platform {

// The blob, or why the data cannot be protected (no key can be made or read,
// or the system refused).
std::expected<std::vector<std::uint8_t>, OsError> protect_for_user(std::span<const std::uint8_t> data,
                                                                   std::string_view app_identifier);

// The data, or why the blob does not unlock: another user's or key's,
// altered, truncated, or no usable key exists.
std::expected<std::vector<std::uint8_t>, OsError> unprotect_for_user(std::span<const std::uint8_t> blob,
                                                                     std::string_view app_identifier);

}  // namespace launcher::platform
