// Scanning string bytes: the plain runs between quotes, backslashes and
// control characters, and their UTF-8 check.
#include <cstdint>
#include <cstring>

#include "lib/json_reader.hpp"

namespace launcher::core::json_detail {

// First byte that ends a plain run of a string: a quote, a backslash or a
// control character. `high` tells whether the run holds non-ASCII bytes.
const char* find_special(const char* p, const char* end, bool& high) {
  constexpr std::uint64_t ones = 0x0101010101010101ULL;
  constexpr std::uint64_t highs = 0x8080808080808080ULL;
  std::uint64_t seen = 0;
  while (end - p >= 8) {
    std::uint64_t v;
    std::memcpy(&v, p, 8);
    const std::uint64_t q = v ^ (ones * '"');
    const std::uint64_t b = v ^ (ones * '\\');
    const std::uint64_t hit =
        (((q - ones) & ~q) | ((b - ones) & ~b) | ((v - ones * 0x20) & ~v)) & highs;
    if (hit) break;  // the byte loop finds the exact place
    seen |= v;
    p += 8;
  }
  high = (seen & highs) != 0;
  for (; p != end; ++p) {
    const auto c = static_cast<unsigned char>(*p);
    if (c == '"' || c == '\\' || c < 0x20) break;
    if (c >= 0x80) high = true;
  }
  return p;
}

bool utf8_valid(const char* first, const char* last) {
  auto s = reinterpret_cast<const unsigned char*>(first);
  auto e = reinterpret_cast<const unsigned char*>(last);
  while (s < e) {
    const unsigned c = *s;
    if (c < 0x80) {
      ++s;
      continue;
    }
    std::ptrdiff_t n;
    unsigned lo = 0x80, hi = 0xBF;
    if (c >= 0xC2 && c <= 0xDF) {
      n = 1;
    } else if (c >= 0xE0 && c <= 0xEF) {
      n = 2;
      if (c == 0xE0) lo = 0xA0;
      if (c == 0xED) hi = 0x9F;  // no UTF-16 surrogates
    } else if (c >= 0xF0 && c <= 0xF4) {
      n = 3;
      if (c == 0xF0) lo = 0x90;
      if (c == 0xF4) hi = 0x8F;
    } else {
      return false;
    }
    if (e - s <= n) return false;
    if (s[1] < lo || s[1] > hi) return false;
    for (std::ptrdiff_t i = 2; i <= n; ++i)
      if (s[i] < 0x80 || s[i] > 0xBF) return false;
    s += n + 1;
  }
  return true;
}

}  // namespace launcher::core::json_detail
