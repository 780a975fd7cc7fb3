#pragma once
// UTF-8 to UTF-16 and back for the Windows seams. Every path and argument
// crosses into Windows through these, never through the ANSI code page.
#include <windows.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace launcher::platform {

// nullopt when `text` is not valid UTF-8.
inline std::optional<std::wstring> widen(std::string_view text) {
  if (text.empty()) return std::wstring();
  const int n = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), static_cast<int>(text.size()),
                                    nullptr, 0);
  if (n <= 0) return std::nullopt;
  std::wstring out(static_cast<std::size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), static_cast<int>(text.size()), out.data(),
                      n);
  return out;
}

// Unpaired surrogates become U+FFFD.
inline std::string narrow(std::wstring_view text) {
  if (text.empty()) return {};
  const int n = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0,
                                    nullptr, nullptr);
  std::string out(static_cast<std::size_t>(n > 0 ? n : 0), '\0');
  if (n > 0)
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n, nullptr,
                        nullptr);
  return out;
}

// Appends one argument by the rules the C runtime's parser undoes: quoted
// when empty or holding a space, tab or quote; backslashes are doubled before
// a quote and at the end of a quoted argument.
void append_argument(std::wstring& line, std::wstring_view argument);

// A path's UTF-16 form. On Windows a std::filesystem::path holds UTF-16
// already; only its narrow constructors and accessors use the ANSI code page.
inline std::wstring wide_path(const std::filesystem::path& path) { return path.native(); }

// The form the file calls take. A path too long for the system's limit is
// made absolute and given the extended-length prefix ("\\?\C:\...",
// "\\?\UNC\server\share\..."), which no limit applies to; a shorter one is
// passed as it is, parsed as every program's paths are.
std::wstring extended_path(const std::filesystem::path& path);

}  // namespace launcher::platform
