/*
 * Checks UTF-8 well-formedness and whether text is blank. is_blank first runs the strict
 * validator, then decodes each sequence using only the lead byte's length. It relies on that
 * validation to have rejected anything the simpler rule would misread, and answers true only when
 * every code point is white space.
 */
#include "account/utf8.hpp"

#include <cstdint>

namespace launcher::account {

bool is_valid_utf8(std::string_view text) {
  const auto* p = reinterpret_cast<const std::uint8_t*>(text.data());
  const auto* end = p + text.size();
  while (p < end) {
    std::uint8_t b = *p;
    if (b < 0x80) {
      ++p;
      continue;
    }
    int length;
    // The default continuation range; some lead bytes below narrow it.
    std::uint8_t low = 0x80, high = 0xBF;  // bounds of the second byte
    if (b >= 0xC2 && b <= 0xDF) {
      length = 2;
    } else if (b >= 0xE0 && b <= 0xEF) {
      length = 3;
      // E0 needs A0 or more to reject overlong three-byte forms; ED stops at 9F to exclude the
      // surrogate range.
      if (b == 0xE0) low = 0xA0;
      if (b == 0xED) high = 0x9F;
    } else if (b >= 0xF0 && b <= 0xF4) {
      length = 4;
      // F0 needs 90 or more to reject overlong forms; F4 stops at 8F so nothing goes beyond
      // U+10FFFF.
      if (b == 0xF0) low = 0x90;
      if (b == 0xF4) high = 0x8F;
    } else {
      // C0, C1, F5 and above, and stray continuation bytes 80 to BF are rejected as lead bytes.
      return false;
    }
    // A sequence cut off by the end of the text is invalid.
    if (end - p < length) return false;
    if (p[1] < low || p[1] > high) return false;
    for (int i = 2; i < length; ++i)
      if (p[i] < 0x80 || p[i] > 0xBF) return false;
    p += length;
  }
  return true;
}

namespace {

bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
         c == 0x205F || c == 0x3000;
}

}  // namespace

bool is_blank(std::string_view text) {
  if (!is_valid_utf8(text)) return false;
  const auto* p = reinterpret_cast<const std::uint8_t*>(text.data());
  const auto* end = p + text.size();
  while (p < end) {
    std::uint8_t b = *p;
    // This is sound only after validation, which leaves lead bytes C2–DF, E0–EF or F0–F4.
    int length = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
    if (end - p < length) return false;
    char32_t c = length == 1   ? b
                 : length == 2 ? b & 0x1F
                 : length == 3 ? b & 0x0F
                               : b & 0x07;
    // For example, E3 80 80 gives 0x3 << 12 = U+3000, which is in the white-space set.
    for (int i = 1; i < length; ++i) c = (c << 6) | (p[i] & 0x3F);
    if (!is_white_space(c)) return false;
    p += length;
  }
  return true;
}

}  // namespace launcher::account
