#pragma once
// Strict UTF-8 (RFC 3629): no overlong forms, no surrogates, nothing above
// U+10FFFF. Every reader of outside text checks it with these rules.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace launcher::core {

struct Utf8Sequence {
  // Bytes taken: the whole sequence when valid; otherwise the maximal
  // subpart of a sequence (at least one byte), as U+FFFD replacement counts.
  std::size_t length = 0;
  bool valid = false;
  char32_t code_point = 0;  // when valid
};

// The sequence that starts at text[at] (at < text.size()).
constexpr Utf8Sequence next_utf8(std::string_view text, std::size_t at) {
  const auto b = static_cast<unsigned char>(text[at]);
  if (b < 0x80) return {1, true, b};
  std::size_t need;
  unsigned char low = 0x80, high = 0xBF;  // bounds of the second byte
  char32_t cp;
  if (b >= 0xC2 && b <= 0xDF) {
    need = 1, cp = b & 0x1F;
  } else if (b >= 0xE0 && b <= 0xEF) {
    need = 2, cp = b & 0x0F;
    if (b == 0xE0) low = 0xA0;
    if (b == 0xED) high = 0x9F;  // no UTF-16 surrogates
  } else if (b >= 0xF0 && b <= 0xF4) {
    need = 3, cp = b & 0x07;
    if (b == 0xF0) low = 0x90;
    if (b == 0xF4) high = 0x8F;  // nothing above U+10FFFF
  } else {
    return {1, false, 0};
  }
  std::size_t i = at + 1;
  for (std::size_t seen = 0; seen < need; ++seen, ++i) {
    if (i >= text.size()) return {i - at, false, 0};
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < low || c > high) return {i - at, false, 0};
    low = 0x80, high = 0xBF;
    cp = (cp << 6) | (c & 0x3F);
  }
  return {need + 1, true, cp};
}

constexpr bool is_valid_utf8(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    if (static_cast<unsigned char>(text[i]) < 0x80) {
      ++i;
      continue;
    }
    const Utf8Sequence s = next_utf8(text, i);
    if (!s.valid) return false;
    i += s.length;
  }
  return true;
}

// The UTF-8 form of one code point (the caller keeps to U+10FFFF).
inline void append_utf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

// The text with each invalid sequence (its maximal subpart) replaced by
// U+FFFD, as decoding to a scalar-value string does.
inline std::string utf8_scrub(std::string_view in) {
  static constexpr std::string_view replacement = "\xEF\xBF\xBD";
  std::string out;
  out.reserve(in.size());
  for (std::size_t i = 0; i < in.size();) {
    // A broken sequence becomes one U+FFFD and the offending byte is looked at again.
    const Utf8Sequence s = next_utf8(in, i);
    if (s.valid)
      out.append(in.substr(i, s.length));
    else
      out += replacement;
    i += s.length;
  }
  return out;
}

// True when the text is empty or holds only Unicode white space (the
// White_Space property), i.e. it is empty once trimmed at both ends.
// Text that is not valid UTF-8 is never blank.
bool is_blank(std::string_view text);

}  // namespace launcher::core
