// The URL standard's basic URL parser (without state override) and serialiser.
#include "core/url.hpp"

#include <string>

#include "core/ascii.hpp"
#include "core/hex.hpp"
#include "core/url_host.hpp"
#include "core/url_percent_encode.hpp"
#include "core/utf8.hpp"

namespace launcher::core {

using url_detail::EncodeSet;
using url_detail::percent_encode_append;

namespace {

// Each special scheme with its default port. file alone has none, marked -1, so neither
// effective_port nor the port parser treats any number as file's default.
struct SchemeInfo {
  std::string_view name;
  int default_port;  // -1: none
};
constexpr SchemeInfo kSpecialSchemes[] = {
    {"ftp", 21}, {"file", -1}, {"http", 80}, {"https", 443}, {"ws", 80}, {"wss", 443},
};

// A linear lookup over the six entries. A null result means the scheme is not special, which
// set_scheme turns into the parser's special flag.
const SchemeInfo* special_scheme(std::string_view scheme) {
  for (const auto& s : kSpecialSchemes)
    if (s.name == scheme) return &s;
  return nullptr;
}

bool is_windows_drive_letter(std::string_view s) {
  return s.size() == 2 && is_ascii_alpha(s[0]) && (s[1] == ':' || s[1] == '|');
}
bool is_normalized_windows_drive_letter(std::string_view s) {
  return s.size() == 2 && is_ascii_alpha(s[0]) && s[1] == ':';
}
// A drive letter counts only when the text ends there or is followed by a slash, backslash, '?' or
// '#': "c:/x" and "c|" match, "c:x" does not.
bool starts_with_windows_drive_letter(std::string_view s) {
  if (s.size() < 2 || !is_windows_drive_letter(s.substr(0, 2))) return false;
  if (s.size() == 2) return true;
  char c = s[2];
  return c == '/' || c == '\\' || c == '?' || c == '#';
}

// Segments are compared in their percent-encoded form, case-insensitively, so "%2E" counts as a
// single dot and ".%2e" as a double one.
bool is_single_dot(std::string_view s) { return s == "." || ascii_iequals(s, "%2e"); }
bool is_double_dot(std::string_view s) {
  return s == ".." || ascii_iequals(s, ".%2e") || ascii_iequals(s, "%2e.") || ascii_iequals(s, "%2e%2e");
}

// Leading and trailing C0 controls and spaces go; tabs and newlines go everywhere.
std::string preprocess(std::string_view raw) {
  // Bytes up to 0x20 are trimmed from both ends first. Only then are tab, LF and CR dropped from
  // the inside, so a space, "a", a tab, "b" and a space become "ab" before utf8_scrub.
  std::size_t begin = 0, end = raw.size();
  while (begin < end && static_cast<unsigned char>(raw[begin]) <= 0x20) ++begin;
  while (end > begin && static_cast<unsigned char>(raw[end - 1]) <= 0x20) --end;
  std::string out;
  out.reserve(end - begin);
  for (std::size_t i = begin; i < end; ++i)
    if (raw[i] != '\t' && raw[i] != '\n' && raw[i] != '\r') out += raw[i];
  return utf8_scrub(out);
}

enum class State {
  SchemeStart,
  Scheme,
  NoScheme,
  SpecialRelativeOrAuthority,
  PathOrAuthority,
  Relative,
  RelativeSlash,
  SpecialAuthoritySlashes,
  SpecialAuthorityIgnoreSlashes,
  Authority,
  Host,
  Port,
  File,
  FileSlash,
  FileHost,
  PathStart,
  Path,
  OpaquePath,
  Query,
  Fragment,
};

constexpr int kEof = -1;

}  // namespace

struct UrlParser {
  static std::optional<Url> run(std::string_view raw, const Url* base);
  // Removes the last path segment. A file URL whose whole path is one normalised drive letter such
  // as "C:" keeps it, so ".." cannot climb above the drive.
  static void shorten_path(Url& url) {
    if (url.scheme_ == "file" && url.path_.size() == 1 && is_normalized_windows_drive_letter(url.path_[0]))
      return;
    if (!url.path_.empty()) url.path_.pop_back();
  }
};

// Runs the state machine one byte at a time. A state that decrements p makes the next state
// re-read the same byte after the loop's increment, and setting p to -1 restarts from the first
// byte. Past the end, char_at yields kEof. The loop stops only after the state reached at that
// position has seen it, so every pending buffer gets flushed.
std::optional<Url> UrlParser::run(std::string_view raw, const Url* base) {
  const std::string in = preprocess(raw);
  const auto n = static_cast<std::ptrdiff_t>(in.size());
  Url url;
  State state = State::SchemeStart;
  std::string buffer;
  // at_sign_seen and password_token_seen carry userinfo across several '@'. inside_brackets keeps
  // an IPv6 literal's colons from starting the port.
  bool at_sign_seen = false, inside_brackets = false, password_token_seen = false;
  bool special = false;

  auto char_at = [&](std::ptrdiff_t i) -> int {
    return i >= 0 && i < n ? static_cast<unsigned char>(in[static_cast<std::size_t>(i)]) : kEof;
  };
  auto rest_after = [&](std::ptrdiff_t i) -> std::string_view {
    auto from = static_cast<std::size_t>(i + 1);
    return from <= in.size() ? std::string_view(in).substr(from) : std::string_view();
  };
  auto rest_from = [&](std::ptrdiff_t i) -> std::string_view {
    auto from = static_cast<std::size_t>(i);
    return from <= in.size() ? std::string_view(in).substr(from) : std::string_view();
  };
  auto set_scheme = [&](std::string scheme) {
    url.scheme_ = std::move(scheme);
    special = special_scheme(url.scheme_) != nullptr;
  };
  auto copy_path = [&](const Url& from) {
    url.path_ = from.path_;
    url.opaque_path_ = from.opaque_path_;
  };
  auto parse_host_into_url = [&](std::string_view text) -> bool {
    auto host = parse_url_host(text, special);
    if (!host) return false;
    url.host_ = std::move(*host);
    return true;
  };

  for (std::ptrdiff_t p = 0;; ++p) {
    const int c = char_at(p);
    switch (state) {
      case State::SchemeStart:
        if (is_ascii_alpha(c)) {
          buffer += ascii_lower(static_cast<char>(c));
          state = State::Scheme;
        } else {
          state = State::NoScheme;
          --p;
        }
        break;

      case State::Scheme:
        if (is_ascii_alpha(c) || is_ascii_digit(c) || c == '+' || c == '-' || c == '.') {
          buffer += ascii_lower(static_cast<char>(c));
        } else if (c == ':') {
          set_scheme(std::move(buffer));
          buffer.clear();
          if (url.scheme_ == "file") {
            state = State::File;
          } else if (special && base && base->scheme_ == url.scheme_) {
            state = State::SpecialRelativeOrAuthority;
          } else if (special) {
            state = State::SpecialAuthoritySlashes;
          } else if (rest_after(p).starts_with('/')) {
            state = State::PathOrAuthority;
            ++p;
          } else {
            // Anything else after a non-special scheme is an opaque path, e.g. "mailto:a@b" keeps
            // "a@b" unsplit.
            url.opaque_path_ = std::string();
            state = State::OpaquePath;
          }
        } else {
          buffer.clear();
          state = State::NoScheme;
          // Not a scheme after all, e.g. "ab$c". The buffer is dropped and parsing restarts at the
          // first byte without a scheme, which needs a base.
          p = -1;
        }
        break;

      case State::NoScheme:
        // Without a base, no scheme-less input parses. A base with an opaque path accepts only an
        // input that starts with '#'.
        if (!base || (base->opaque_path_ && c != '#')) return std::nullopt;
        if (base->opaque_path_ && c == '#') {
          set_scheme(base->scheme_);
          copy_path(*base);
          url.query_ = base->query_;
          url.fragment_ = std::string();
          state = State::Fragment;
        } else if (base->scheme_ != "file") {
          state = State::Relative;
          --p;
        } else {
          state = State::File;
          --p;
        }
        break;

      case State::SpecialRelativeOrAuthority:
        if (c == '/' && rest_after(p).starts_with('/')) {
          state = State::SpecialAuthorityIgnoreSlashes;
          ++p;
        } else {
          state = State::Relative;
          --p;
        }
        break;

      case State::PathOrAuthority:
        if (c == '/') {
          state = State::Authority;
        } else {
          state = State::Path;
          --p;
        }
        break;

      case State::Relative:
        // base is non-null here: this state is reached only from NoScheme with a base, or from
        // SpecialRelativeOrAuthority, which requires one.
        set_scheme(base->scheme_);
        if (c == '/' || (special && c == '\\')) {
          state = State::RelativeSlash;
        } else {
          url.username_ = base->username_;
          url.password_ = base->password_;
          url.host_ = base->host_;
          url.port_ = base->port_;
          copy_path(*base);
          url.query_ = base->query_;
          if (c == '?') {
            url.query_ = std::string();
            state = State::Query;
          } else if (c == '#') {
            url.fragment_ = std::string();
            state = State::Fragment;
          } else if (c != kEof) {
            url.query_.reset();
            shorten_path(url);
            state = State::Path;
            --p;
          }
        }
        break;

      case State::RelativeSlash:
        // For special schemes, a second slash or backslash starts an authority. A lone slash keeps
        // the base authority and makes the input an absolute path.
        if (special && (c == '/' || c == '\\')) {
          state = State::SpecialAuthorityIgnoreSlashes;
        } else if (c == '/') {
          state = State::Authority;
        } else {
          url.username_ = base->username_;
          url.password_ = base->password_;
          url.host_ = base->host_;
          url.port_ = base->port_;
          state = State::Path;
          --p;
        }
        break;

      case State::SpecialAuthoritySlashes:
        state = State::SpecialAuthorityIgnoreSlashes;
        // Skips the second of two leading slashes. Otherwise the byte is re-read, so "http:h" with
        // no base still reaches the authority.
        if (c == '/' && rest_after(p).starts_with('/'))
          ++p;
        else
          --p;
        break;

      case State::SpecialAuthorityIgnoreSlashes:
        if (c != '/' && c != '\\') {
          state = State::Authority;
          --p;
        }
        break;

      case State::Authority:
        if (c == '@') {
          if (at_sign_seen) buffer.insert(0, "%40");
          at_sign_seen = true;
          for (char ch : buffer) {
            if (ch == ':' && !password_token_seen) {
              password_token_seen = true;
              continue;
            }
            percent_encode_append(password_token_seen ? url.password_ : url.username_,
                                  std::string_view(&ch, 1), EncodeSet::Userinfo);
          }
          buffer.clear();
        } else if (c == kEof || c == '/' || c == '?' || c == '#' || (special && c == '\\')) {
          if (at_sign_seen && buffer.empty()) return std::nullopt;
          p -= static_cast<std::ptrdiff_t>(buffer.size()) + 1;
          buffer.clear();
          state = State::Host;
        } else {
          buffer += static_cast<char>(c);
        }
        break;

      case State::Host:
        // A ':' inside brackets belongs to an IPv6 literal. Outside them it ends the host, and the
        // host must not be empty.
        if (c == ':' && !inside_brackets) {
          if (buffer.empty()) return std::nullopt;
          if (!parse_host_into_url(buffer)) return std::nullopt;
          buffer.clear();
          state = State::Port;
        } else if (c == kEof || c == '/' || c == '?' || c == '#' || (special && c == '\\')) {
          --p;
          if (special && buffer.empty()) return std::nullopt;
          if (!parse_host_into_url(buffer)) return std::nullopt;
          buffer.clear();
          state = State::PathStart;
        } else {
          if (c == '[') inside_brackets = true;
          if (c == ']') inside_brackets = false;
          buffer += static_cast<char>(c);
        }
        break;

      case State::Port:
        if (is_ascii_digit(c)) {
          buffer += static_cast<char>(c);
        } else if (c == kEof || c == '/' || c == '?' || c == '#' || (special && c == '\\')) {
          if (!buffer.empty()) {
            const auto parsed = parse_decimal(buffer);
            if (!parsed || *parsed > 65535) return std::nullopt;
            const auto value = *parsed;
            const auto* info = special_scheme(url.scheme_);
            if (info && info->default_port == static_cast<int>(value))
              url.port_.reset();
            else
              url.port_ = static_cast<std::uint16_t>(value);
            buffer.clear();
          }
          state = State::PathStart;
          --p;
        } else {
          return std::nullopt;
        }
        break;

      case State::File:
        set_scheme("file");
        url.host_ = std::string();
        if (c == '/' || c == '\\') {
          state = State::FileSlash;
        } else if (base && base->scheme_ == "file") {
          url.host_ = base->host_;
          copy_path(*base);
          url.query_ = base->query_;
          if (c == '?') {
            url.query_ = std::string();
            state = State::Query;
          } else if (c == '#') {
            url.fragment_ = std::string();
            state = State::Fragment;
          } else if (c != kEof) {
            url.query_.reset();
            if (!starts_with_windows_drive_letter(rest_from(p)))
              shorten_path(url);
            else
              url.path_.clear();
            state = State::Path;
            --p;
          }
        } else {
          state = State::Path;
          --p;
        }
        break;

      case State::FileSlash:
        if (c == '/' || c == '\\') {
          state = State::FileHost;
        } else {
          if (base && base->scheme_ == "file") {
            url.host_ = base->host_;
            if (!starts_with_windows_drive_letter(rest_from(p)) && !base->path_.empty() &&
                is_normalized_windows_drive_letter(base->path_[0]))
              url.path_.push_back(base->path_[0]);
          }
          state = State::Path;
          --p;
        }
        break;

      case State::FileHost:
        if (c == kEof || c == '/' || c == '\\' || c == '?' || c == '#') {
          --p;
          if (is_windows_drive_letter(buffer)) {
            // The buffer is kept: it becomes the first path segment.
            state = State::Path;
          } else if (buffer.empty()) {
            url.host_ = std::string();
            state = State::PathStart;
          } else {
            if (!parse_host_into_url(buffer)) return std::nullopt;
            if (url.host_ == "localhost") url.host_ = std::string();
            buffer.clear();
            state = State::PathStart;
          }
        } else {
          buffer += static_cast<char>(c);
        }
        break;

      case State::PathStart:
        // Special paths consume one leading slash or backslash here, non-special ones only a '/'.
        // For non-special schemes, a '?' or '#' right after the host starts the query or fragment
        // with an empty path.
        if (special) {
          state = State::Path;
          if (c != '/' && c != '\\') --p;
        } else if (c == '?') {
          url.query_ = std::string();
          state = State::Query;
        } else if (c == '#') {
          url.fragment_ = std::string();
          state = State::Fragment;
        } else if (c != kEof) {
          state = State::Path;
          if (c != '/') --p;
        }
        break;

      case State::Path:
        if (c == kEof || c == '/' || (special && c == '\\') || c == '?' || c == '#') {
          const bool slash = c == '/' || (special && c == '\\');
          // A dot segment at the end, or before '?' or '#', leaves an empty last segment so the
          // trailing slash survives: "/a/b/.." gives segments "a" and "" and pathname "/a/".
          if (is_double_dot(buffer)) {
            shorten_path(url);
            if (!slash) url.path_.emplace_back();
          } else if (is_single_dot(buffer)) {
            if (!slash) url.path_.emplace_back();
          } else {
            // The first segment of a file path written as "C|" is normalised to "C:".
            if (url.scheme_ == "file" && url.path_.empty() && is_windows_drive_letter(buffer))
              buffer[1] = ':';
            url.path_.push_back(std::move(buffer));
          }
          buffer.clear();
          if (c == '?') {
            url.query_ = std::string();
            state = State::Query;
          } else if (c == '#') {
            url.fragment_ = std::string();
            state = State::Fragment;
          }
        } else {
          char ch = static_cast<char>(c);
          percent_encode_append(buffer, std::string_view(&ch, 1), EncodeSet::Path);
        }
        break;

      case State::OpaquePath:
        if (c == '?') {
          url.query_ = std::string();
          state = State::Query;
        } else if (c == '#') {
          url.fragment_ = std::string();
          state = State::Fragment;
        } else if (c != kEof) {
          char ch = static_cast<char>(c);
          percent_encode_append(*url.opaque_path_, std::string_view(&ch, 1), EncodeSet::C0Control);
        }
        break;

      case State::Query:
        if (c == '#' || c == kEof) {
          // The query is collected whole and encoded only at '#' or the end, with the
          // special-scheme set for special URLs.
          percent_encode_append(*url.query_, buffer, special ? EncodeSet::SpecialQuery : EncodeSet::Query);
          buffer.clear();
          if (c == '#') {
            url.fragment_ = std::string();
            state = State::Fragment;
          }
        } else {
          buffer += static_cast<char>(c);
        }
        break;

      case State::Fragment:
        if (c != kEof) {
          char ch = static_cast<char>(c);
          percent_encode_append(*url.fragment_, std::string_view(&ch, 1), EncodeSet::Fragment);
        }
        break;
    }
    if (p >= n) break;
  }
  return url;
}

std::optional<Url> Url::parse(std::string_view input) { return UrlParser::run(input, nullptr); }

std::optional<Url> Url::parse(std::string_view input, const Url& base) {
  return UrlParser::run(input, &base);
}

std::optional<Url> Url::parse(std::string_view input, std::string_view base) {
  auto parsed_base = parse(base);
  if (!parsed_base) return std::nullopt;
  return parse(input, *parsed_base);
}

bool Url::is_special() const { return special_scheme(scheme_) != nullptr; }

// The explicit port wins. Otherwise a special scheme with a default gives it, e.g. 443 for https,
// while file and non-special schemes give none.
std::optional<std::uint16_t> Url::effective_port() const {
  if (port_) return port_;
  const auto* info = special_scheme(scheme_);
  if (info && info->default_port >= 0) return static_cast<std::uint16_t>(info->default_port);
  return std::nullopt;
}

std::string Url::protocol() const { return scheme_ + ':'; }

std::string Url::hostname() const { return host_ ? *host_ : std::string(); }

std::string Url::host() const {
  if (!host_) return {};
  if (!port_) return *host_;
  return *host_ + ':' + std::to_string(*port_);
}

std::string Url::port() const { return port_ ? std::to_string(*port_) : std::string(); }

// An opaque path is returned as stored. Otherwise each segment is prefixed with '/', so ["a", ""]
// gives "/a/" and an empty list gives "".
std::string Url::pathname() const {
  if (opaque_path_) return *opaque_path_;
  std::string out;
  for (const auto& segment : path_) {
    out += '/';
    out += segment;
  }
  return out;
}

std::string Url::search() const { return query_ && !query_->empty() ? '?' + *query_ : std::string(); }

std::string Url::hash() const { return fragment_ && !fragment_->empty() ? '#' + *fragment_ : std::string(); }

std::string Url::href() const {
  std::string out = scheme_ + ':';
  if (host_) {
    out += "//";
    if (has_credentials()) {
      out += username_;
      if (!password_.empty()) out += ':' + password_;
      out += '@';
    }
    out += *host_;
    if (port_) out += ':' + std::to_string(*port_);
  } else if (!opaque_path_ && path_.size() > 1 && path_[0].empty()) {
    // Keeps "//" at the start of the path from reading as an authority.
    out += "/.";
  }
  out += pathname();
  if (query_) out += '?' + *query_;
  if (fragment_) out += '#' + *fragment_;
  return out;
}

void Url::set_search_params(const FormPairs& pairs) {
  auto query = form_urlencode(pairs);
  if (query.empty())
    query_.reset();
  else
    query_ = std::move(query);
}

// Space becomes '+', bytes in the form set become %XX and the rest are copied, so "a b&c" appends
// "a+b%26c".
void form_urlencode_append(std::string& out, std::string_view bytes) {
  for (char ch : bytes) {
    auto b = static_cast<unsigned char>(ch);
    if (b == ' ')
      out += '+';
    else if (url_detail::in_set(EncodeSet::Form, b))
      append_percent_encoded(out, b);
    else
      out += ch;
  }
}

std::string form_urlencode(const FormPairs& pairs) {
  std::string out;
  // '&' goes before every pair but the first, and an empty value still writes '=': the pairs (q,
  // "a b") and (n, "") give "q=a+b&n=".
  for (const auto& [name, value] : pairs) {
    if (!out.empty()) out += '&';
    form_urlencode_append(out, name);
    out += '=';
    form_urlencode_append(out, value);
  }
  return out;
}

}  // namespace launcher::core
