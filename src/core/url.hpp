#pragma once
// URLs as the WHATWG URL standard parses and serialises them.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace launcher::core {

// (name, value) pairs of an application/x-www-form-urlencoded query, in order.
using FormPairs = std::vector<std::pair<std::string, std::string>>;

class Url {
 public:
  // The basic URL parser on an absolute address, or on an address relative to
  // a base. Empty when the text is no URL.
  static std::optional<Url> parse(std::string_view input);
  static std::optional<Url> parse(std::string_view input, const Url& base);
  // Fails as well when the base itself does not parse.
  static std::optional<Url> parse(std::string_view input, std::string_view base);

  // The serialisation; this is the text to request.
  std::string href() const;
  std::string protocol() const;  // scheme and ":"
  const std::string& username() const { return username_; }
  const std::string& password() const { return password_; }
  std::string host() const;      // hostname, then ":" and the port when there is one
  std::string hostname() const;  // the serialised host, "" when there is none
  std::string port() const;      // "" for none or the scheme's default port
  std::string pathname() const;
  std::string search() const;  // "?" + query, "" when the query is empty or absent
  std::string hash() const;    // "#" + fragment, "" when the fragment is empty or absent

  const std::string& scheme() const { return scheme_; }
  bool is_special() const;
  // The serialised host as the parser gives it (lower-case domain, IPv6 in
  // brackets and shortest form); empty optional when the URL has no host.
  const std::optional<std::string>& host_text() const { return host_; }
  std::optional<std::uint16_t> port_number() const { return port_; }
  // The port to connect to: the explicit one, else the scheme's default.
  std::optional<std::uint16_t> effective_port() const;
  bool has_credentials() const { return !username_.empty() || !password_.empty(); }
  bool has_opaque_path() const { return opaque_path_.has_value(); }
  const std::optional<std::string>& query() const { return query_; }
  const std::optional<std::string>& fragment() const { return fragment_; }

  // Replaces the query with the form encoding of the pairs (no query when the
  // list is empty), as URLSearchParams does.
  void set_search_params(const FormPairs& pairs);

  friend bool operator==(const Url& a, const Url& b) { return a.href() == b.href(); }

 private:
  friend struct UrlParser;

  std::string scheme_;
  std::string username_;
  std::string password_;
  std::optional<std::string> host_;
  std::optional<std::uint16_t> port_;
  std::vector<std::string> path_;
  std::optional<std::string> opaque_path_;
  std::optional<std::string> query_;
  std::optional<std::string> fragment_;
};

// The application/x-www-form-urlencoded serialiser: names and values as UTF-8
// bytes, ASCII alphanumerics and "*-._" kept, space as "+", every other byte
// as "%XX" in upper case; pairs joined by "&", each as name "=" value.
std::string form_urlencode(const FormPairs& pairs);
// One name or value in that encoding, appended to out.
void form_urlencode_append(std::string& out, std::string_view bytes);

}  // namespace launcher::core
