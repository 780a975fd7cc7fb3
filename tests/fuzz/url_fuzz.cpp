// The URL parser: what it gives serialises to a text that parses again to the
// same serialisation (the standard's idempotence), alone or against a base
// (the input's text after its first newline); the host parser's answer is a
// fixed point too. validate_release_url never accepts what the parser
// refuses, and what it accepts is https (http only for the local hosts)
// without credentials, with the parser's serialisation.
#include <string>
#include <string_view>

#include "core/address_check.hpp"
#include "core/url.hpp"
#include "core/url_host.hpp"
#include "fuzz/check.hpp"

namespace {

using namespace launcher::core;

void check_fixed_point(const std::optional<Url>& url) {
  if (!url) return;
  const std::string href = url->href();
  auto again = Url::parse(href);
  FUZZ_CHECK(again);
  FUZZ_CHECK(again->href() == href);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view all = launcher::fuzz::bytes(data, size);
  const std::size_t nl = all.find('\n');
  const std::string_view input = all.substr(0, nl);

  auto url = Url::parse(input);
  check_fixed_point(url);
  if (nl != std::string_view::npos) check_fixed_point(Url::parse(input, all.substr(nl + 1)));

  auto checked = validate_release_url(input);
  if (!url) {
    FUZZ_CHECK(!checked && checked.error().message == kInvalidUrlText);
  } else if (checked) {
    FUZZ_CHECK(checked->href() == url->href());
    const auto& host = checked->host_text();
    const bool local = host && (*host == "localhost" || *host == "127.0.0.1" || *host == "[::1]");
    FUZZ_CHECK(checked->scheme() == "https" || (checked->scheme() == "http" && local));
    FUZZ_CHECK(!checked->has_credentials());
  } else {
    FUZZ_CHECK(checked.error().message == kHttpsRequiredText || checked.error().message == kCredentialsText);
  }

  for (bool special : {true, false})
    if (auto host = parse_url_host(input, special)) FUZZ_CHECK(parse_url_host(*host, special) == host);
  return 0;
}
