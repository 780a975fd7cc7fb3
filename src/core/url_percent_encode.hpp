#pragma once
// The URL standard's percent-encode sets, for the parser and the host parser.
#include <string>
#include <string_view>

#include "core/hex.hpp"

namespace launcher::core::url_detail {

enum class EncodeSet { C0Control, Fragment, Query, SpecialQuery, Path, Userinfo, Component, Form };

constexpr bool in_query_set(unsigned char b) {
  return b < 0x21 || b > 0x7E || b == '"' || b == '#' || b == '<' || b == '>';
}
constexpr bool in_path_set(unsigned char b) {
  return in_query_set(b) || b == '?' || b == '`' || b == '{' || b == '}';
}
constexpr bool in_userinfo_set(unsigned char b) {
  return in_path_set(b) || b == '/' || b == ':' || b == ';' || b == '=' || b == '@' ||
         (b >= '[' && b <= '^') || b == '|';
}
constexpr bool in_component_set(unsigned char b) {
  return in_userinfo_set(b) || (b >= '$' && b <= '&') || b == '+' || b == ',';
}

constexpr bool in_set(EncodeSet set, unsigned char b) {
  switch (set) {
    case EncodeSet::C0Control: return b < 0x20 || b > 0x7E;
    case EncodeSet::Fragment: return b < 0x21 || b > 0x7E || b == '"' || b == '<' || b == '>' || b == '`';
    case EncodeSet::Query: return in_query_set(b);
    case EncodeSet::SpecialQuery: return in_query_set(b) || b == '\'';
    case EncodeSet::Path: return in_path_set(b);
    case EncodeSet::Userinfo: return in_userinfo_set(b);
    case EncodeSet::Component: return in_component_set(b);
    case EncodeSet::Form: return in_component_set(b) || b == '!' || (b >= '\'' && b <= ')') || b == '~';
  }
  return true;
}

// Input bytes are UTF-8, so encoding byte by byte is the standard's
// code-point encoding: every non-ASCII byte lies in every set.
inline void percent_encode_append(std::string& out, std::string_view bytes, EncodeSet set) {
  for (char ch : bytes) {
    auto b = static_cast<unsigned char>(ch);
    if (in_set(set, b))
      append_percent_encoded(out, b);
    else
      out += ch;
  }
}

}  // namespace launcher::core::url_detail
