// The URL parser against the web-platform-tests conformance data, plus the
// form encoder and the URL drivers.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

#include "core/url.hpp"
#include "core/url_host.hpp"
#include "support/run_driver.hpp"

namespace {

using launcher::core::FormPairs;
using launcher::core::Url;

// Just enough JSON for the data files. Strings come out as UTF-8 with lone
// surrogates turned into U+FFFD, as a JavaScript string becomes a USVString.
struct Json {
  // Holds one of the six JSON kinds, with every number as a double; objects use std::map, so
  // members come out sorted by key.
  std::variant<std::nullptr_t, bool, double, std::string, std::vector<Json>, std::map<std::string, Json>> v;
  bool is_null() const { return std::holds_alternative<std::nullptr_t>(v); }
  bool is_string() const { return std::holds_alternative<std::string>(v); }
  bool is_object() const { return std::holds_alternative<std::map<std::string, Json>>(v); }
  const std::string& str() const { return std::get<std::string>(v); }
  const std::vector<Json>& arr() const { return std::get<std::vector<Json>>(v); }
  // Returns null for an absent key; std::get throws std::bad_variant_access when this value is not
  // an object, so callers check is_object first.
  const Json* get(const std::string& key) const {
    const auto& m = std::get<std::map<std::string, Json>>(v);
    auto it = m.find(key);
    return it == m.end() ? nullptr : &it->second;
  }
};

// A recursive-descent reader over the whole text in s_, with i_ as the cursor. Malformed input
// throws: std::runtime_error from its own checks, std::out_of_range from s_.at at the end of
// input, std::invalid_argument from std::stod. A bad data file therefore ends the test with an
// exception rather than giving wrong cases.
class JsonReader {
 public:
  explicit JsonReader(std::string text) : s_(std::move(text)) {}
  Json read() {
    Json j = value();
    ws();
    // Only whitespace may follow the top-level value.
    if (i_ != s_.size()) throw std::runtime_error("trailing data");
    return j;
  }

 private:
  void ws() {
    while (i_ < s_.size() && (s_[i_] == ' ' || s_[i_] == '\n' || s_[i_] == '\r' || s_[i_] == '\t')) ++i_;
  }
  // Throws at the end of input instead of reading past s_.
  char next() {
    if (i_ >= s_.size()) throw std::runtime_error("unexpected end");
    return s_[i_++];
  }
  // At the end of input the remaining text is empty and compares unequal, so a literal cut short
  // is rejected.
  void expect(std::string_view word) {
    if (s_.compare(i_, word.size(), word) != 0) throw std::runtime_error("bad literal");
    i_ += word.size();
  }
  Json value() {
    ws();
    // s_.at throws when a value is expected but the input has ended.
    char c = s_.at(i_);
    if (c == '{') {
      ++i_;
      std::map<std::string, Json> m;
      ws();
      if (s_.at(i_) == '}') {
        ++i_;
        return {m};
      }
      // Each pass reads one "key": value pair and then needs ',' to go on or '}' to finish; after
      // a trailing comma the next pass finds no quote and throws.
      for (;;) {
        ws();
        if (next() != '"') throw std::runtime_error("key expected");
        std::string key = string_body();
        ws();
        if (next() != ':') throw std::runtime_error(": expected");
        // A duplicate key keeps the value read last.
        m[key] = value();
        ws();
        char d = next();
        if (d == '}') return {m};
        if (d != ',') throw std::runtime_error(", expected");
      }
    }
    if (c == '[') {
      ++i_;
      std::vector<Json> a;
      ws();
      if (s_.at(i_) == ']') {
        ++i_;
        return {a};
      }
      // Each pass reads one element and then needs ',' or ']'.
      for (;;) {
        a.push_back(value());
        ws();
        char d = next();
        if (d == ']') return {a};
        if (d != ',') throw std::runtime_error(", expected");
      }
    }
    if (c == '"') {
      ++i_;
      return {string_body()};
    }
    // The comma operator runs expect first, which throws on a mismatch, and only then yields the
    // value.
    if (c == 't') return expect("true"), Json{true};
    if (c == 'f') return expect("false"), Json{false};
    if (c == 'n') return expect("null"), Json{nullptr};
    // Anything else is read as a number: std::stod takes the longest numeric prefix at the cursor
    // and reports its length in used.
    std::size_t used = 0;
    double d = std::stod(s_.substr(i_), &used);
    i_ += used;
    return {d};
  }
  // Reads exactly four hex digits, most significant first; "00e9" gives 14*16+9 = 233.
  unsigned hex4() {
    unsigned v = 0;
    for (int k = 0; k < 4; ++k) {
      char h = next();
      v = v * 16 + static_cast<unsigned>(
                       std::isdigit(static_cast<unsigned char>(h)) ? h - '0' : (std::tolower(h) - 'a' + 10));
    }
    return v;
  }
  // Picks 1 to 4 bytes by the limits 0x80, 0x800 and 0x10000. U+00E9 (233) takes two bytes:
  // 0xC0|(233>>6) = 0xC3 and 0x80|(233&0x3F) = 0xA9.
  static void put_utf8(std::string& out, unsigned cp) {
    if (cp < 0x80) {
      out += static_cast<char>(cp);
    } else if (cp < 0x800) {
      out += static_cast<char>(0xC0 | (cp >> 6));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
      out += static_cast<char>(0xE0 | (cp >> 12));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (cp >> 18));
      out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    }
  }
  // Entered with the cursor just past the opening quote; copies bytes through and decodes escapes,
  // and it leaves the cursor just past the closing quote.
  std::string string_body() {
    std::string out;
    for (;;) {
      char c = next();
      if (c == '"') return out;
      if (c != '\\') {
        out += c;
        continue;
      }
      char e = next();
      switch (e) {
        case 'n': out += '\n'; break;
        case 't': out += '\t'; break;
        case 'r': out += '\r'; break;
        case 'b': out += '\b'; break;
        case 'f': out += '\f'; break;
        case 'u': {
          unsigned cp = hex4();
          if (cp >= 0xD800 && cp <= 0xDBFF && s_.compare(i_, 2, "\\u") == 0) {
            std::size_t save = i_;
            i_ += 2;
            unsigned lo = hex4();
            if (lo >= 0xDC00 && lo <= 0xDFFF) {
              cp = 0x10000 + ((cp - 0xD800) << 10) + (lo - 0xDC00);
            } else {
              // If the second escape is no low surrogate, the cursor goes back so the next pass
              // reads it on its own.
              i_ = save;
            }
          }
          // Reached both by a high surrogate left unpaired and by a low surrogate met alone.
          if (cp >= 0xD800 && cp <= 0xDFFF) cp = 0xFFFD;
          put_utf8(out, cp);
          break;
        }
        default: out += e;
      }
    }
  }
  // The whole input text, kept for the life of the reader.
  std::string s_;
  // Index of the next unread byte.
  std::size_t i_ = 0;
};

// The directory comes from LAUNCHER_SOURCE_DIR, set at build time. The file is read in binary mode
// so its bytes reach the reader unchanged, and a file that cannot be opened throws.
Json load(const std::string& name) {
  std::string path = std::string(LAUNCHER_SOURCE_DIR) + "/tests/core/url-data/" + name;
  std::ifstream f(path, std::ios::binary);
  if (!f) throw std::runtime_error("cannot read " + path);
  std::stringstream ss;
  ss << f.rdbuf();
  return JsonReader(ss.str()).read();
}

// Labels a case in failure messages; a base that is absent or null is left out.
std::string describe(const Json& input, const Json* base) {
  std::string d = "input <" + input.str() + ">";
  if (base && !base->is_null()) d += " base <" + base->str() + ">";
  return d;
}

// A case with a non-null base is parsed against it. Only the presence of "failure" is checked, and
// such a case must not parse. Otherwise each of the ten fields the case lists must equal the
// matching getter exactly, and fields it omits go unchecked. The total is pinned so a change in
// the data file shows up.
TEST(UrlConformance, UrlTestData) {
  Json data = load("urltestdata.json");
  int total = 0, passed = 0;
  for (const auto& t : data.arr()) {
    if (!t.is_object()) continue;  // section comments
    ++total;
    const Json& input = *t.get("input");
    const Json* base = t.get("base");
    std::optional<Url> url =
        base && !base->is_null() ? Url::parse(input.str(), base->str()) : Url::parse(input.str());
    std::string what = describe(input, base);
    if (t.get("failure")) {
      // The streamed message is only built when the expectation fails, which is exactly when url
      // holds a value, so href() is never called on an empty optional.
      EXPECT_FALSE(url.has_value()) << what << " parsed as " << url->href();
      if (!url) ++passed;
      continue;
    }
    if (!url) {
      ADD_FAILURE() << what << " failed to parse";
      continue;
    }
    // Pairs the data file's key names with the getters' results, evaluated once per case.
    const std::pair<const char*, std::string> fields[] = {
        {"href", url->href()},         {"protocol", url->protocol()}, {"username", url->username()},
        {"password", url->password()}, {"host", url->host()},         {"hostname", url->hostname()},
        {"port", url->port()},         {"pathname", url->pathname()}, {"search", url->search()},
        {"hash", url->hash()},
    };
    // A case counts once toward passed, however many of its fields differ.
    bool ok = true;
    for (const auto& [key, got] : fields) {
      const Json* want = t.get(key);
      if (!want) continue;
      if (want->str() != got) {
        ok = false;
        ADD_FAILURE() << what << ": " << key << " is <" << got << ">, expected <" << want->str() << ">";
      }
    }
    if (ok) ++passed;
  }
  std::printf("urltestdata.json: %d of %d parsing cases passed\n", passed, total);
  EXPECT_EQ(total, 601);
}

// Host cases: each input must give exactly the output as host, or fail.
void run_host_cases(const std::string& file, int expected_total) {
  Json data = load(file);
  int total = 0, passed = 0;
  for (const auto& t : data.arr()) {
    if (!t.is_object()) continue;
    ++total;
    const std::string& input = t.get("input")->str();
    const Json& output = *t.get("output");
    auto url = Url::parse("https://" + input + "/x");
    if (output.is_null()) {
      // The message is only evaluated on failure, when url holds a value.
      EXPECT_FALSE(url.has_value()) << "host <" << input << "> parsed as " << url->href();
      if (!url) ++passed;
      continue;
    }
    if (!url) {
      ADD_FAILURE() << "host <" << input << "> failed to parse";
      continue;
    }
    bool ok = url->host() == output.str() && url->hostname() == output.str() && url->pathname() == "/x" &&
              url->href() == "https://" + output.str() + "/x";
    EXPECT_TRUE(ok) << "host <" << input << "> gave " << url->href() << ", expected host " << output.str();
    if (ok) ++passed;
  }
  std::printf("%s: %d of %d cases passed\n", file.c_str(), passed, total);
  EXPECT_EQ(total, expected_total);
}

// The host cases come from toascii.json, and exactly 43 of them are expected.
TEST(UrlConformance, ToAscii) { run_host_cases("toascii.json", 43); }

// UTS #46 cases, through the host parser itself: some inputs hold "?" or
// "#", which inside a whole URL would end the host.
TEST(UrlConformance, IdnaTestV2) {
  Json data = load("IdnaTestV2.json");
  int total = 0, passed = 0;
  for (const auto& t : data.arr()) {
    if (!t.is_object()) continue;
    const std::string& input = t.get("input")->str();
    if (input.empty()) continue;  // the URL standard has no empty domain
    ++total;
    const Json& output = *t.get("output");
    // The host parser is called directly, so a "?" or "#" in the input cannot cut the host short.
    auto host = launcher::core::parse_url_host(input);
    if (output.is_null()) {
      EXPECT_FALSE(host.has_value()) << "host <" << input << "> parsed as " << *host;
      if (!host) ++passed;
    } else {
      // An empty optional compares unequal to any string, so a host that fails where an output is
      // expected counts as a failure.
      EXPECT_EQ(host, output.str()) << "host <" << input << ">";
      if (host == output.str()) ++passed;
    }
  }
  std::printf("IdnaTestV2.json: %d of %d cases passed\n", passed, total);
  // This count covers only the cases with non-empty input.
  EXPECT_EQ(total, 2031);
}

// Scheme and host come out lowercased. effective_port falls back to the scheme default when none
// is written (80 for http). An explicit :443 on https is the default, so port_number is empty
// while effective_port still gives 443. A URL without a host has no host_text, and an unparseable
// base makes the parse fail.
TEST(UrlParts, AccessorsForTheHttpClient) {
  auto url = Url::parse("HTTPS://Example.COM:8443/a?b#c");
  ASSERT_TRUE(url);
  EXPECT_EQ(url->scheme(), "https");
  EXPECT_TRUE(url->is_special());
  EXPECT_EQ(url->host_text(), "example.com");
  EXPECT_EQ(url->effective_port(), 8443);
  EXPECT_EQ(Url::parse("http://example.com/")->effective_port(), 80);
  EXPECT_EQ(Url::parse("https://example.com:443/")->port_number(), std::nullopt);
  EXPECT_EQ(Url::parse("https://example.com:443/")->effective_port(), 443);
  EXPECT_EQ(Url::parse("mailto:x@y")->host_text(), std::nullopt);
  EXPECT_FALSE(Url::parse("x", "not a url"));
}

// The cases pin the byte rules: ASCII letters, digits and "*-._" stay as they are, and a space
// becomes "+". The other bytes shown, including each byte of a multibyte UTF-8 character, become
// %XX in uppercase hex; "+" is byte 0x2B, so it gives "%2B".
TEST(FormEncoding, ByteRules) {
  struct Case {
    std::string in, out;
  };
  const Case cases[] = {
      {"", ""},
      {"AZaz09*-._", "AZaz09*-._"},
      {"a b", "a+b"},
      {"+", "%2B"},
      {"&=%#?/", "%26%3D%25%23%3F%2F"},
      {"~!'()", "%7E%21%27%28%29"},
      {"\x01\x7F", "%01%7F"},
      {"\xC3\xA9", "%C3%A9"},                // é as its UTF-8 bytes
      {"\xF0\x9F\x8E\xAE", "%F0%9F%8E%AE"},  // a four-byte character
      {"eyJ.a-b_c", "eyJ.a-b_c"},
  };
  for (const auto& c : cases) {
    std::string out;
    launcher::core::form_urlencode_append(out, c.in);
    EXPECT_EQ(out, c.out) << "input <" << c.in << ">";
  }
}

// Each pair becomes name=value and pairs are joined with "&", so one empty pair still gives "=".
// set_search_params replaces the whole query but keeps the path's escapes and the fragment.
TEST(FormEncoding, PairsAndUrlQuery) {
  EXPECT_EQ(launcher::core::form_urlencode({}), "");
  EXPECT_EQ(launcher::core::form_urlencode({{"", ""}}), "=");
  EXPECT_EQ(launcher::core::form_urlencode({{"token", "a b+c"}, {"language", ""}}),
            "token=a+b%2Bc&language=");

  auto url = Url::parse("file:///C:/Users/Game%20Player/client.bin?old=1#frag");
  ASSERT_TRUE(url);
  url->set_search_params({{"token", "t/k=="}, {"language", "english"}});
  EXPECT_EQ(url->href(), "file:///C:/Users/Game%20Player/client.bin?token=t%2Fk%3D%3D&language=english#frag");
  EXPECT_EQ(url->search(), "?token=t%2Fk%3D%3D&language=english");
  // The serialisation parses back to the same address.
  EXPECT_EQ(Url::parse(url->href())->href(), url->href());
  // An empty list removes the query together with its "?".
  url->set_search_params({});
  EXPECT_EQ(url->href(), "file:///C:/Users/Game%20Player/client.bin#frag");
}

// Each driver runs as its own process, and its whole standard output is compared. "../c" resolves
// against "/a/b" to "/c". An unclosed IPv6 bracket fails. A non-ASCII host becomes its punycode
// form. A space and quotes in the path are percent-encoded, while the backslash becomes "/". Plain
// http passes validation only for localhost, after its scheme and host are lowercased.
TEST(UrlDrivers, PrintFieldsOrFailure) {
  using launcher::testing::run_driver;
  EXPECT_EQ(run_driver("url-driver", {"--base", "http://h/a/b", "../c?x#y"}).output,
            R"({"href":"http://h/c?x#y","protocol":"http:","username":"","password":"","host":"h",)"
            R"("hostname":"h","port":"","pathname":"/c","search":"?x","hash":"#y"})"
            "\n");
  EXPECT_EQ(run_driver("url-driver", {"http://[::1"}).output, "failure\n");
  // Arguments reach the driver as UTF-8, whatever the system's code page.
  EXPECT_EQ(run_driver("url-driver", {"http://b\xC3\xBC"
                                      "cher.example/ \"q\"\\"})
                .output,
            R"({"href":"http://xn--bcher-kva.example/%20%22q%22/","protocol":"http:","username":"",)"
            R"("password":"","host":"xn--bcher-kva.example","hostname":"xn--bcher-kva.example","port":"",)"
            R"("pathname":"/%20%22q%22/","search":"","hash":""})"
            "\n");
  EXPECT_EQ(run_driver("validate-url-driver", {"HTTP://LOCALHOST:8080/m.json"}).output,
            "http://localhost:8080/m.json\n");
  EXPECT_EQ(run_driver("validate-url-driver", {"http://example.com/"}).output,
            "Release downloads must use HTTPS. HTTP is allowed only for localhost development.\n");
}

}  // namespace
