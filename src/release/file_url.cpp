#include "release/file_url.hpp"

#include <vector>

#include "core/ascii.hpp"
#include "core/hex.hpp"
#include "core/url.hpp"
#include "core/url_host.hpp"
#include "core/utf8.hpp"

namespace launcher::release {

namespace {

bool segment_escapes(unsigned char c) {
  // Every byte from 0x80 up is escaped, so each byte of a multi-byte UTF-8 character becomes its
  // own %XX.
  if (c <= 0x1F || c >= 0x7F) return true;
  switch (c) {
    case ' ':
    case '"':
    case '#':
    case '%':
    case '/':
    case '<':
    case '>':
    case '?':
    case '`':
    case '{':
    case '}': return true;
    default: return false;
  }
}

// Splits at any of the separators, dropping empty pieces.
std::vector<std::string_view> split(std::string_view text, std::string_view separators) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  // The loop runs while start is at most the size, so a final piece is still taken. For example,
  // "a//b/" gives "a" and "b", and the empty pieces are skipped.
  while (start <= text.size()) {
    std::size_t end = text.find_first_of(separators, start);
    if (end == std::string_view::npos) end = text.size();
    if (end > start) parts.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

// The first component up to a separator, and the rest after it.
std::pair<std::string_view, std::string_view> take_component(std::string_view text,
                                                             std::string_view separators) {
  std::size_t end = text.find_first_of(separators);
  // With no separator the whole text is the component and the rest is empty.
  if (end == std::string_view::npos) return {text, {}};
  return {text.substr(0, end), text.substr(end + 1)};
}

bool append_components(std::string& out, std::string_view rest, std::string_view separators,
                       bool skip_current) {
  for (std::string_view part : split(rest, separators)) {
    // Only "." is dropped; ".." stays as an ordinary segment. Verbatim paths pass false, so their
    // "." is kept too.
    if (skip_current && part == ".") continue;
    if (!core::is_valid_utf8(part)) return false;
    out += '/';
    append_path_segment(out, part);
  }
  return true;
}

}  // namespace

void append_path_segment(std::string& out, std::string_view bytes) {
  for (char ch : bytes) {
    auto c = static_cast<unsigned char>(ch);
    if (segment_escapes(c)) {
      core::append_percent_encoded(out, c);
    } else {
      out += ch;
    }
  }
}

std::optional<std::string> posix_file_url(std::string_view path) {
  if (path.empty() || path.front() != '/') return std::nullopt;
  std::string out = "file://";
  if (!append_components(out, path, "/", true)) return std::nullopt;
  if (out.size() == 7) out += '/';  // the root itself
  return out;
}

std::optional<std::string> windows_file_url(std::string_view path) {
  std::string out = "file://";
  std::string_view rest;
  std::string_view separators = "\\/";
  bool verbatim = false;

  auto unc = [&](std::string_view text, std::string_view seps) -> bool {
    auto [server, after_server] = take_component(text, seps);
    auto [share, after_share] = take_component(after_server, seps);
    if (server.empty() || share.empty() || !core::is_valid_utf8(server) || !core::is_valid_utf8(share))
      return false;
    // A server name that parse_url_host rejects leaves the whole path without a URL.
    auto host = core::parse_url_host(server, true);
    if (!host) return false;
    out += *host;
    out += '/';
    append_path_segment(out, share);
    rest = after_share;
    return true;
  };

  if (path.starts_with("\\\\?\\")) {
    verbatim = true;
    // Verbatim paths split on backslashes only, so a "/" inside them stays within a segment and is
    // escaped as %2F.
    separators = "\\";
    std::string_view body = path.substr(4);
    if (body.starts_with("UNC\\")) {
      if (!unc(body.substr(4), separators)) return std::nullopt;
    } else if (body.size() >= 2 && core::is_ascii_alpha(body[0]) && body[1] == ':' &&
               (body.size() == 2 || body[2] == '\\')) {
      out += '/';
      // Clearing bit 0x20 upper-cases the ASCII drive letter, so "c" becomes "C".
      out += static_cast<char>(body[0] & ~0x20);
      out += ':';
      // rest keeps the backslash after the colon, and split drops the empty piece in front of it.
      rest = body.substr(2);
    } else {
      return std::nullopt;
    }
  } else if (path.size() >= 2 && (path[0] == '\\' || path[0] == '/') && (path[1] == '\\' || path[1] == '/')) {
    std::string_view body = path.substr(2);
    // Both slash kinds are checked, so mixed device forms such as "//./COM1" or "\\?/x", which the
    // verbatim branch did not catch, are refused.
    if (body.starts_with(".\\") || body.starts_with("./") || body.starts_with("?\\") ||
        body.starts_with("?/") || body == "." || body == "?")
      return std::nullopt;  // device paths
    if (!unc(body, separators)) return std::nullopt;
  } else if (path.size() >= 3 && core::is_ascii_alpha(path[0]) && path[1] == ':' &&
             (path[2] == '\\' || path[2] == '/')) {
    out += '/';
    out += static_cast<char>(path[0] & ~0x20);
    out += ':';
    rest = path.substr(2);
  } else {
    return std::nullopt;  // relative, or rooted without a drive
  }

  // prefix_end marks where the components start, so a bare drive such as "\\?\C:" can be told
  // apart below.
  std::size_t prefix_end = out.size();
  if (!append_components(out, rest, separators, !verbatim)) return std::nullopt;
  // A bare drive keeps its slash ("file:///C:/").
  if (out.size() == prefix_end && out.ends_with(':')) out += '/';
  return out;
}

std::optional<std::string> file_url(const std::filesystem::path& path) {
#ifdef _WIN32
  // A name that is not valid UTF-16 has no address.
  try {
    std::u8string text = path.u8string();
    // The UTF-8 bytes are viewed as chars in place, and the string stays alive for the whole call.
    return windows_file_url(std::string_view(reinterpret_cast<const char*>(text.data()), text.size()));
  } catch (...) {
    return std::nullopt;
  }
#else
  // The native bytes are used as they are, so a name that is not valid UTF-8 gives no URL.
  return posix_file_url(path.native());
#endif
}

}  // namespace launcher::release
