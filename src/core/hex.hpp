#pragma once
// Hexadecimal digits: digests and saved blobs are written lowercase,
// percent-encoding writes uppercase, and reading takes either case.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace launcher::core {

inline constexpr std::string_view lower_hex_digits = "0123456789abcdef";
inline constexpr std::string_view upper_hex_digits = "0123456789ABCDEF";

// The value of one hexadecimal digit, or -1 for any other character.
constexpr int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Two digits per byte, high nibble first.
inline void append_hex(std::string& out, std::span<const std::uint8_t> bytes,
                       std::string_view digits = lower_hex_digits) {
  for (std::uint8_t b : bytes) {
    out += digits[b >> 4];
    out += digits[b & 0x0f];
  }
}

// "%XY" with uppercase digits, as percent-encoding writes a byte.
inline void append_percent_encoded(std::string& out, unsigned char b) {
  out += '%';
  out += upper_hex_digits[b >> 4];
  out += upper_hex_digits[b & 0x0f];
}

// Lowercase hexadecimal ("0123456789abcdef"), two digits per byte.
inline std::string to_lower_hex(std::span<const std::uint8_t> bytes) {
  std::string out;
  out.reserve(bytes.size() * 2);
  append_hex(out, bytes);
  return out;
}

// The bytes of an even number of hexadecimal digits; nothing for any other text.
inline std::optional<std::vector<std::uint8_t>> from_hex(std::string_view text) {
  if (text.size() % 2 != 0) return std::nullopt;
  std::vector<std::uint8_t> bytes;
  bytes.reserve(text.size() / 2);
  for (std::size_t i = 0; i < text.size(); i += 2) {
    int high = hex_value(text[i]);
    int low = hex_value(text[i + 1]);
    if (high < 0 || low < 0) return std::nullopt;
    bytes.push_back(static_cast<std::uint8_t>(high << 4 | low));
  }
  return bytes;
}

}  // namespace launcher::core
