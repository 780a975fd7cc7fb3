#pragma once
// Paths to and from UTF-8 text, the launcher's own encoding. On Windows a
// std::filesystem::path made from (or read back as) narrow text goes through
// the ANSI code page, so every name from a manifest, a record or a setting
// crosses through these.
#include <filesystem>
#include <string>
#include <string_view>

namespace launcher::platform {

inline std::filesystem::path utf8_path(std::string_view text) {
  return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

inline std::string utf8_text(const std::filesystem::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

}  // namespace launcher::platform
