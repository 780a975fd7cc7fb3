/*
 * Decides whether text is blank by decoding strict UTF-8 one sequence at a time and accepting only
 * code points in the White_Space set listed in is_white_space.
 */
#include "core/utf8.hpp"

namespace launcher::core {

namespace {

bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

}  // namespace

bool is_blank(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    const Utf8Sequence s = next_utf8(text, i);
    if (!s.valid || !is_white_space(s.code_point)) return false;
    i += s.length;
  }
  return true;
}

}  // namespace launcher::core
