#pragma once
// The file operations of installs and launches. Every failure is the
// operating system's own description (os_error_text), ready to follow ": ".
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace launcher::release::files {

using Cause = std::string;

// Creates the folder and its missing parents; an existing folder is fine.
std::expected<void, Cause> create_directories(const std::filesystem::path& path);

enum class Presence { present, absent, unknown };
// Whether a file or folder stands at the path, following links.
Presence presence(const std::filesystem::path& path);

// Deletes a file, ignoring any failure.
void remove_quietly(const std::filesystem::path& path);

// Moves `from` onto `to` in one step, replacing a file already there; on
// failure both stay as they were.
std::expected<void, Cause> rename_over(const std::filesystem::path& from,
                                       const std::filesystem::path& to);

// Adds execute permission wherever the file grants read permission. A no-op
// where programs need no such bit.
std::expected<void, Cause> make_executable(const std::filesystem::path& path);

// The whole file; nullopt when it does not exist.
std::expected<std::optional<std::string>, Cause> read_whole_file(const std::filesystem::path& path);

// A file opened for writing, created or truncated. Closed by close() or, silently,
// by the destructor.
class OutputFile {
 public:
  static std::expected<OutputFile, Cause> create(const std::filesystem::path& path);
  OutputFile(OutputFile&& other) noexcept;
  OutputFile& operator=(OutputFile&& other) noexcept;
  ~OutputFile();

  std::expected<void, Cause> write(std::string_view bytes);
  // Completes every pending write and closes the file.
  std::expected<void, Cause> close();

 private:
  explicit OutputFile(std::intptr_t handle) : handle_(handle) {}
  std::intptr_t handle_ = -1;
};

// A file opened for reading, sharing read, write and delete access.
class InputFile {
 public:
  static std::expected<InputFile, Cause> open(const std::filesystem::path& path);
  InputFile(InputFile&& other) noexcept;
  InputFile& operator=(InputFile&& other) noexcept;
  ~InputFile();

  // Bytes read into the buffer; 0 at the end of the file.
  std::expected<std::size_t, Cause> read(std::span<char> buffer);

 private:
  explicit InputFile(std::intptr_t handle) : handle_(handle) {}
  std::intptr_t handle_ = -1;
};

}  // namespace launcher::release::files
