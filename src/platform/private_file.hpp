#pragma once
// Whole-file reads and writes for small files that belong to the user alone
// (the saved session). Every failure is the operating system's error code
// (see os_error_text).
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace launcher::platform {

// Creates the file, or cuts it to zero length, and writes `bytes` in place
// (no temporary file, no rename). A new file is readable and writable by its
// owner only; an existing one is brought to that where the owner may.
std::expected<void, int> write_private_file(const std::filesystem::path& path,
                                            std::string_view bytes);

// The file's whole content; std::nullopt when the file, or a folder on its
// path, does not exist.
std::expected<std::optional<std::string>, int> read_whole_file(const std::filesystem::path& path);

}  // namespace launcher::platform
