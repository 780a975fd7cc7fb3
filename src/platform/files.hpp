#pragma once
// Files: open, read, write, rename over, presence, remove. Every failure is
// an OsError. Paths are UTF-8 on every platform.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "platform/handle.hpp"
#include "platform/os_error.hpp"

namespace launcher::platform {

// An open file: a descriptor here, a HANDLE on Windows; -1 is none for both.
void close_file_handle(std::intptr_t handle) noexcept;
using FileHandle = Handle<std::intptr_t, close_file_handle, std::intptr_t{-1}>;

enum class Presence { present, absent, unknown };
// Whether a file or folder stands at the path, following links.
Presence presence(const std::filesystem::path& path);

// Deletes one file (never a folder).
std::expected<void, OsError> remove_file(const std::filesystem::path& path);
// Deletes a file, ignoring any failure.
void remove_quietly(const std::filesystem::path& path);

// Moves `from` onto `to` in one step, replacing a file already there; on
// failure both stay as they were.
std::expected<void, OsError> rename_over(const std::filesystem::path& from, const std::filesystem::path& to);

// Adds execute permission wherever the file grants read permission. A no-op
// where programs need no such bit.
std::expected<void, OsError> make_executable(const std::filesystem::path& path);

// Gives `path` the permission bits of `model`, so a file renamed over `model`
// keeps what the old one allowed. Where files carry no such bits only
// `model`'s presence is checked.
std::expected<void, OsError> copy_permissions(const std::filesystem::path& model,
                                              const std::filesystem::path& path);

// True when the name itself is a link (symbolic link, junction), dangling
// or not; the link is not followed.
bool is_link(const std::filesystem::path& path);

// The file's whole content; std::nullopt when the file does not exist, nor
// can: a folder of its path is missing or is not a folder. What is not a
// regular file (a named pipe, a device) is refused without waiting on it.
std::expected<std::optional<std::string>, OsError> read_whole_file(const std::filesystem::path& path);

// Creates the file, or cuts it to zero length, and writes `bytes` in place
// (no temporary file, no rename). A new file is readable and writable by its
// owner only; an existing one is brought to that where the owner may.
std::expected<void, OsError> write_private_file(const std::filesystem::path& path, std::string_view bytes);

// Cuts an existing file to zero length in place, readable and writable by its
// owner only where the owner may, and waits until that is on the disk. A link
// is never followed and a named pipe never waited on: what is not a regular
// file is refused.
std::expected<void, OsError> empty_file(const std::filesystem::path& path);

// Who may read a file that write_then_rename makes. Where files carry no
// permission bits, the folder's inherited access applies to both.
enum class FileAccess { shared, owner_only };

struct WriteThenRenameError {
  enum class Step { write, rename } step;
  bool replacing = false;  // a file stood at the target before the rename
  OsError error;
};

// Writes `bytes` to `temporary`, made anew as OutputFile::create_new makes
// it, waits until they are on the disk, then renames it over `target` (a link
// there is replaced, never followed) and, where folders can be flushed,
// flushes the folder: the target's name never holds a partial file, not even
// after a power cut.
std::expected<void, WriteThenRenameError> write_then_rename(const std::filesystem::path& temporary,
                                                            const std::filesystem::path& target,
                                                            std::string_view bytes,
                                                            FileAccess access = FileAccess::shared);

// A file opened for writing. Closed by close() or, silently, by the destructor.
class OutputFile {
 public:
  // A temporary file, made anew: whatever file or link stands at the path is
  // removed first, and the new file is created exclusively without following
  // a link, so nothing else is ever truncated or written through it.
  static std::expected<OutputFile, OsError> create_new(const std::filesystem::path& path);

  std::expected<void, OsError> write(std::string_view bytes);
  // Waits until the bytes written so far are on the disk.
  std::expected<void, OsError> sync();
  // Completes every pending write and closes the file.
  std::expected<void, OsError> close();

 private:
  explicit OutputFile(FileHandle handle) : handle_(std::move(handle)) {}
  FileHandle handle_;
};

// A file opened for reading, sharing read, write and delete access. What is
// not a regular file is refused without waiting on it.
class InputFile {
 public:
  static std::expected<InputFile, OsError> open(const std::filesystem::path& path);

  // Bytes read into the buffer; 0 at the end of the file.
  std::expected<std::size_t, OsError> read(std::span<char> buffer);

 private:
  explicit InputFile(FileHandle handle) : handle_(std::move(handle)) {}
  FileHandle handle_;
};

}  // namespace launcher::platform
