#pragma once
// file: addresses of installed game files.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace launcher::release {

// Appends one path segment: control bytes, 0x7F, bytes from 0x80 up and
// space " # % / < > ? ` { } become %XX (upper-case hex); all else stays.
void append_path_segment(std::string& out, std::string_view bytes);

// "file://" + "/segment" for each component of an absolute POSIX path.
// Nothing when the path is relative or a component is not valid UTF-8.
std::optional<std::string> posix_file_url(std::string_view path);

// The file address of a Windows path text (UTF-8): drive paths give
// "file:///C:", UNC paths "file://server/share" (also in their verbatim
// forms), then "/segment" per remaining component. Nothing for relative
// paths, device paths, other verbatim paths, bad server names or text that
// is not valid UTF-8.
std::optional<std::string> windows_file_url(std::string_view path);

// The file address of a path on this system.
std::optional<std::string> file_url(const std::filesystem::path& path);

}  // namespace launcher::release
