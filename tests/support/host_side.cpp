/*
 * Protects a token's bytes as another user, keyed by the data directory's identifier, and returns
 * them as lowercase hex; on failure it returns nullopt, passing `why` through.
 */
#include "support/host_side.hpp"

#include "core/hex.hpp"

namespace launcher::testing {

std::optional<std::string> another_users_protected_text(const core::DataDirectory& data_directory,
                                                        std::string_view token, std::string& why) {
  const std::vector<std::uint8_t> bytes(token.begin(), token.end());
  auto blob = protect_as_another_user(bytes, data_directory.identifier, why);
  if (!blob) return std::nullopt;
  return core::to_lower_hex(*blob);
}

}  // namespace launcher::testing
