#include <gtest/gtest.h>

#include <string>

#include "core/address_check.hpp"

namespace {

using launcher::core::LocalHttp;
using launcher::core::secure_address;
using launcher::core::Url;
using launcher::core::validate_release_url;

constexpr const char* kInvalid = "The release manifest contains an invalid URL.";
constexpr const char* kHttps =
    "Release downloads must use HTTPS. HTTP is allowed only for localhost development.";
constexpr const char* kCredentials = "Credentials are not allowed inside release URLs.";

struct Case {
  const char* input;
  const char* accepted_as;  // the serialisation, or nullptr when refused
  const char* refusal;
};

TEST(ValidateReleaseUrl, Table) {
  const Case cases[] = {
      // plain http for the three local hosts, with any port and path
      {"http://localhost:8080/releases/manifest.json", "http://localhost:8080/releases/manifest.json",
       nullptr},
      {"http://127.0.0.1:9/a/b?c=d", "http://127.0.0.1:9/a/b?c=d", nullptr},
      {"http://[::1]:8443/x", "http://[::1]:8443/x", nullptr},
      // the host is compared in the parser's form
      {"HTTP://LOCALHOST/M.json", "http://localhost/M.json", nullptr},
      {"http://[0:0:0:0:0:0:0:1]/", "http://[::1]/", nullptr},
      {"http://0x7f.0.0.1/", "http://127.0.0.1/", nullptr},
      {"HTTPS://Releases.Example.COM/a", "https://releases.example.com/a", nullptr},
      {"https://example.com:443/a/../b", "https://example.com/b", nullptr},
      {" https://example.com/\t", "https://example.com/", nullptr},
      // empty credentials are dropped by the parser
      {"https://@example.com/", "https://example.com/", nullptr},
      {"https://:@example.com/", "https://example.com/", nullptr},
      // other hosts and schemes
      {"http://127.0.0.2/", nullptr, kHttps},
      {"http://example.com/", nullptr, kHttps},
      {"http://localhost.:80/", nullptr, kHttps},
      {"http://[::2]/", nullptr, kHttps},
      {"ftp://localhost/", nullptr, kHttps},
      {"file:///etc/passwd", nullptr, kHttps},
      {"wss://example.com/", nullptr, kHttps},
      // the scheme test comes first
      {"http://user:pw@example.com/", nullptr, kHttps},
      // credentials
      {"https://user@example.com/", nullptr, kCredentials},
      {"https://:secret@example.com/", nullptr, kCredentials},
      {"https://user:pw@example.com/", nullptr, kCredentials},
      {"http://user@localhost/", nullptr, kCredentials},
      // no address at all
      {"", nullptr, kInvalid},
      {"not a url", nullptr, kInvalid},
      {"https://", nullptr, kInvalid},
      {"https://exa mple.com/", nullptr, kInvalid},
      {"http://[::1/", nullptr, kInvalid},
      {"https://example.com:65536/", nullptr, kInvalid},
  };
  for (const auto& c : cases) {
    auto result = validate_release_url(c.input);
    if (c.accepted_as) {
      ASSERT_TRUE(result.has_value()) << "<" << c.input << "> refused: " << result.error().message;
      EXPECT_EQ(result->href(), c.accepted_as) << "<" << c.input << ">";
    } else {
      ASSERT_FALSE(result.has_value()) << "<" << c.input << "> accepted as " << result->href();
      EXPECT_EQ(result.error().message, c.refusal) << "<" << c.input << ">";
    }
  }
}

// The scheme and host rule alone, as the self-updater uses it: plain http to
// a local host only when allowed, credentials left to the caller.
TEST(SecureAddress, LocalHttpOnlyWhenAllowed) {
  struct Rule {
    const char* input;
    bool allowed, refused;  // the answer under LocalHttp::allowed and ::refused
  };
  const Rule rules[] = {
      {"https://example.com/u.json", true, true},
      {"HTTPS://Example.com/", true, true},
      {"https://user:pw@example.com/", true, true},
      {"http://127.0.0.1:8080/u.json", true, false},
      {"http://LOCALHOST/u.json", true, false},
      {"http://[0:0::1]/", true, false},
      {"http://127.0.0.1:80@example.com/", false, false},
      {"http://localhost.example.com/", false, false},
      {"http://example.com/", false, false},
      {"ftp://localhost/", false, false},
  };
  for (const auto& r : rules) {
    auto url = Url::parse(r.input);
    ASSERT_TRUE(url) << r.input;
    EXPECT_EQ(secure_address(*url, LocalHttp::allowed), r.allowed) << r.input;
    EXPECT_EQ(secure_address(*url, LocalHttp::refused), r.refused) << r.input;
  }
}

}  // namespace
