#pragma once
// An exclusive lock that one holder at a time, in any process, can take on a
// file: flock on POSIX, LockFileEx on Windows. The system drops it when the
// holder closes the file, however the process ends.
#include <expected>
#include <filesystem>
#include <optional>

#include "platform/files.hpp"
#include "platform/os_error.hpp"

namespace launcher::platform {

class FileLock {
 public:
  // Takes the lock on the file at `path`, creating the file when it is
  // missing; the file is never removed. Never waits: std::nullopt when
  // another holder has it, in this process or another.
  static std::expected<std::optional<FileLock>, OsError> try_lock(const std::filesystem::path& path);

 private:
  explicit FileLock(FileHandle handle) : handle_(std::move(handle)) {}
  FileHandle handle_;  // the lock lasts as long as this stays open
};

}  // namespace launcher::platform
