#include "core/address_check.hpp"

#include <array>
#include <string>

namespace launcher::core {

std::expected<Url, CommandError> validate_release_url(std::string_view address) {
  auto url = Url::parse(address);
  if (!url) return fail(std::string(kInvalidUrlText));

  // Compared on the parser's host text, so "LOCALHOST", "0x7f.1" and
  // "[0:0::1]" count as local while "127.0.0.2" does not.
  static constexpr std::array<std::string_view, 3> kLocalHosts = {"localhost", "127.0.0.1", "[::1]"};
  const auto& host = url->host_text();
  bool local = false;
  if (host)
    for (auto h : kLocalHosts) local = local || *host == h;

  if (!(url->scheme() == "https" || (url->scheme() == "http" && local)))
    return fail(std::string(kHttpsRequiredText));
  if (url->has_credentials()) return fail(std::string(kCredentialsText));
  return *std::move(url);
}

}  // namespace launcher::core
