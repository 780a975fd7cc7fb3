#pragma once
// Protection of small secrets for the current user, so that a saved blob
// unlocks only for the user (and machine account) that made it.
//
// Windows: the system's data protection. POSIX: AES-256-GCM under a random
// per-user key, kept in a file of mode 0600 in the user's configuration
// folder ($XDG_CONFIG_HOME, else ~/.config), in a folder named after the
// application identifier. A blob made under another key, or altered, does
// not unlock.
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace launcher::platform {

// nullopt when the data cannot be protected (no key can be made or read).
std::optional<std::vector<std::uint8_t>> protect_for_user(std::span<const std::uint8_t> data,
                                                          std::string_view app_identifier);

// nullopt when the blob does not unlock: another user's or key's, altered,
// truncated, or no key exists.
std::optional<std::vector<std::uint8_t>> unprotect_for_user(std::span<const std::uint8_t> blob,
                                                            std::string_view app_identifier);

}  // namespace launcher::platform
