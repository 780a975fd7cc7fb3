#pragma once
// ASCII-only character rules: the protocols and file names compared here are
// case-insensitive in ASCII only, never by locale or Unicode case folding.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace launcher::core {

constexpr bool is_ascii_digit(int c) { return c >= '0' && c <= '9'; }
constexpr bool is_ascii_alpha(int c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
constexpr bool is_ascii_alnum(int c) { return is_ascii_digit(c) || is_ascii_alpha(c); }

// At least one character, and every one an ASCII digit.
constexpr bool all_ascii_digits(std::string_view text) {
  if (text.empty()) return false;
  for (char c : text)
    if (!is_ascii_digit(c)) return false;
  return true;
}

// What a decimal number past the largest 64-bit value reads as.
enum class DecimalOverflow { fails, saturates };

// The value of a text of ASCII digits only (at least one; leading zeros
// allowed); nothing for any other text.
constexpr std::optional<std::uint64_t> parse_decimal(std::string_view digits,
                                                     DecimalOverflow overflow = DecimalOverflow::fails) {
  if (!all_ascii_digits(digits)) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : digits) {
    const auto digit = static_cast<std::uint64_t>(c - '0');
    if (value > (UINT64_MAX - digit) / 10) {
      if (overflow == DecimalOverflow::fails) return std::nullopt;
      return UINT64_MAX;
    }
    value = value * 10 + digit;
  }
  return value;
}

constexpr char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

inline std::string ascii_lowercase(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = ascii_lower(c);
  return out;
}

constexpr bool ascii_iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
  return true;
}

constexpr bool ascii_istarts_with(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && ascii_iequals(text.substr(0, prefix.size()), prefix);
}

constexpr bool ascii_iends_with(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() && ascii_iequals(text.substr(text.size() - suffix.size()), suffix);
}

}  // namespace launcher::core
