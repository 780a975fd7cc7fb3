/*
 * Decodes padded standard base64. Line breaks are removed first. Length, alphabet and padding are
 * all checked before any group is decoded, so a failure returns no partial bytes. Each four
 * characters become 24 bits, split into three bytes, and the tail is then cut by the padding
 * count.
 */
#include "core/base64.hpp"

#include <cstdint>

#include "core/ascii.hpp"

namespace launcher::core {
namespace {

// Standard base64 (RFC 4648) digit value; -1 for anything else.
int base64_value(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

}  // namespace

CommandResult<std::string> base64_decode(std::string_view text) {
  std::string clean;
  for (char c : text)
    if (c != '\n' && c != '\r') clean += c;
  if (clean.empty() || clean.size() % 4 != 0) return fail("invalid base64 length");
  for (std::size_t i = 0; i < clean.size(); ++i) {
    char c = clean[i];
    // '=' passes only in the last two positions; a '=' anywhere earlier is reported as an invalid
    // character at its offset.
    bool ok = is_ascii_alnum(c) || c == '+' || c == '/' || (c == '=' && i >= clean.size() - 2);
    if (!ok) return fail("invalid base64 character at offset " + std::to_string(i));
  }
  // Refuses a text like "ab=c": a '=' second to last must be followed by another '='.
  if (clean[clean.size() - 2] == '=' && clean.back() != '=') return fail("invalid base64 padding");
  std::size_t pad = clean.ends_with("==") ? 2 : clean.ends_with('=') ? 1 : 0;
  std::string out;
  out.reserve(clean.size() / 4 * 3);
  for (std::size_t i = 0; i < clean.size(); i += 4) {
    std::uint32_t group = 0;
    for (std::size_t k = 0; k < 4; ++k)
      group = group << 6 | static_cast<std::uint32_t>(clean[i + k] == '=' ? 0 : base64_value(clean[i + k]));
    out += static_cast<char>(group >> 16);
    out += static_cast<char>(group >> 8 & 0xff);
    out += static_cast<char>(group & 0xff);
  }
  // pad is at most 2, and at least three bytes were written, so the resize cannot underflow.
  out.resize(out.size() - pad);
  return out;
}

}  // namespace launcher::core
