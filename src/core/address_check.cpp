/*
 * Holds the release-address policy. secure_address checks only the scheme and host.
 * validate_release_url parses the text, applies that check with local http allowed and then
 * refuses embedded credentials. It answers the parsed Url itself.
 */
#include "core/address_check.hpp"

#include <algorithm>
#include <array>
#include <string>

namespace launcher::core {

bool secure_address(const Url& url, LocalHttp local_http) {
  if (url.scheme() == "https") return true;
  // Any other scheme fails, such as "ftp". Plain http also fails once local_http is refused.
  if (url.scheme() != "http" || local_http == LocalHttp::refused) return false;
  // Compared on the parser's host text, so "LOCALHOST", "0x7f.1" and
  // "[0:0::1]" count as local while "127.0.0.2" does not.
  static constexpr std::array<std::string_view, 3> kLocalHosts = {"localhost", "127.0.0.1", "[::1]"};
  const auto& host = url.host_text();
  // With no host text the address is refused.
  return host && std::find(kLocalHosts.begin(), kLocalHosts.end(), *host) != kLocalHosts.end();
}

std::expected<Url, CommandError> validate_release_url(std::string_view address) {
  auto url = Url::parse(address);
  if (!url) return fail(std::string(kInvalidUrlText));
  if (!secure_address(*url, LocalHttp::allowed)) return fail(std::string(kHttpsRequiredText));
  if (url->has_credentials()) return fail(std::string(kCredentialsText));
  return *std::move(url);
}

}  // namespace launcher::core
