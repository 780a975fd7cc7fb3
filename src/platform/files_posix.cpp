#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "platform/fault_point.hpp"
#include "platform/files.hpp"
#include "platform/io_posix.hpp"

namespace launcher::platform {

namespace fs = std::filesystem;

namespace {

std::unexpected<OsError> failure() { return std::unexpected(last_os_error()); }
std::unexpected<OsError> failure(int code) { return std::unexpected(os_error(code)); }

using posix::fd_of;
using posix::write_all;

// Removes what holds the name (a stale temporary, a link, never a folder),
// then creates the file exclusively: a link put there meanwhile makes the
// open fail instead of being followed.
std::expected<FileHandle, OsError> create_anew(const fs::path& path, mode_t mode = 0666) {
  if (::unlink(path.c_str()) != 0 && errno != ENOENT && errno != ENOTDIR) return failure();
  FileHandle fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
  if (!fd) return failure();
  return fd;
}

// Opens for reading without blocking, so a named pipe at the path cannot hang
// the caller, and refuses what is not a regular file. Regular files ignore
// the non-blocking flag.
std::expected<FileHandle, OsError> open_regular(const fs::path& path) {
  FileHandle fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (!fd) return failure();
  struct stat st;
  if (::fstat(fd_of(fd), &st) != 0) return failure();
  // A folder opens here but not as a file on Windows; refuse it the same way.
  if (S_ISDIR(st.st_mode)) return failure(EISDIR);
  if (!S_ISREG(st.st_mode)) return failure(EINVAL);
  return fd;
}

// Flushes the folder's entries, so a rename in it survives a power cut. A
// failure changes nothing that was done, so it is not reported.
void sync_folder(const fs::path& folder) {
  FileHandle fd(::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd) ::fsync(fd_of(fd));
}

}  // namespace

void close_file_handle(std::intptr_t handle) noexcept { ::close(static_cast<int>(handle)); }

Presence presence(const fs::path& path) {
  LAUNCHER_FAULT(fault, return Presence::unknown);
  struct stat st;
  if (::stat(path.c_str(), &st) == 0) return Presence::present;
  return (errno == ENOENT || errno == ENOTDIR) ? Presence::absent : Presence::unknown;
}

std::expected<void, OsError> remove_file(const fs::path& path) {
  LAUNCHER_FAULT(fault, return std::unexpected(*fault));
  if (::unlink(path.c_str()) != 0) return failure();
  return {};
}

void remove_quietly(const fs::path& path) {
  LAUNCHER_FAULT(fault, return);
  ::unlink(path.c_str());
}

std::expected<void, OsError> rename_over(const fs::path& from, const fs::path& to) {
  LAUNCHER_FAULT(fault, return std::unexpected(*fault));
  if (::rename(from.c_str(), to.c_str()) != 0) return failure();
  return {};
}

std::expected<void, OsError> make_executable(const fs::path& path) {
  LAUNCHER_FAULT(fault, return std::unexpected(*fault));
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return failure();
  mode_t mode = st.st_mode & 07777;
  if (mode & S_IRUSR) mode |= S_IXUSR;
  if (mode & S_IRGRP) mode |= S_IXGRP;
  if (mode & S_IROTH) mode |= S_IXOTH;
  if (::chmod(path.c_str(), mode) != 0) return failure();
  return {};
}

std::expected<void, OsError> copy_permissions(const fs::path& model, const fs::path& path) {
  LAUNCHER_FAULT(fault, return std::unexpected(*fault));
  struct stat st;
  if (::stat(model.c_str(), &st) != 0) return failure();
  if (::chmod(path.c_str(), st.st_mode & 07777) != 0) return failure();
  return {};
}

bool is_link(const fs::path& path) {
  LAUNCHER_FAULT(fault, return false);
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

std::expected<std::optional<std::string>, OsError> read_whole_file(const fs::path& path) {
  LAUNCHER_FAULT(fault, return std::unexpected(*fault));
  auto opened = open_regular(path);
  if (!opened) {
    // ENOTDIR: a folder of the path is a file, so this file cannot exist.
    if (opened.error().code == ENOENT || opened.error().code == ENOTDIR) return std::optional<std::string>{};
    return std::unexpected(opened.error());
  }
  FileHandle fd = std::move(*opened);
  std::string content;
  char buffer[16384];
  for (;;) {
    ssize_t n = ::read(fd_of(fd), buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      return failure();
    }
    if (n == 0) break;
    content.append(buffer, static_cast<std::size_t>(n));
  }
  return std::optional<std::string>(std::move(content));
}

std::expected<void, OsError> write_private_file(const fs::path& path, std::string_view bytes) {
  LAUNCHER_FAULT(fault, return std::unexpected(*fault));
  FileHandle fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
  if (!fd) return failure();
  int error = 0;
  // An older file may carry wider bits; another owner's file keeps its own.
  if (::fchmod(fd_of(fd), 0600) != 0 && errno != EPERM) error = errno;
  if (error == 0) error = write_all(fd_of(fd), bytes);
  if (::close(static_cast<int>(fd.release())) != 0 && error == 0) error = errno;
  if (error) return failure(error);
  return {};
}

std::expected<void, OsError> empty_file(const fs::path& path) {
  LAUNCHER_FAULT(fault, return std::unexpected(*fault));
  // Write-only and non-blocking: a named pipe without a reader fails at once
  // (ENXIO), one with a reader is refused below.
  FileHandle fd(::open(path.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (!fd) return failure();
  struct stat st;
  if (::fstat(fd_of(fd), &st) != 0) return failure();
  if (!S_ISREG(st.st_mode)) return failure(EINVAL);
  // An older file may carry wider bits; another owner's file keeps its own.
  if ((st.st_mode & 07777) != 0600 && ::fchmod(fd_of(fd), 0600) != 0 && errno != EPERM) return failure();
  if (::ftruncate(fd_of(fd), 0) != 0) return failure();
  LAUNCHER_FAULT(fault, return std::unexpected(*fault));
  if (::fsync(fd_of(fd)) != 0) return failure();
  if (::close(static_cast<int>(fd.release())) != 0 && errno != EINTR) return failure();
  return {};
}

std::expected<void, WriteThenRenameError> write_then_rename(const fs::path& temporary, const fs::path& target,
                                                            std::string_view bytes, FileAccess access) {
  using Step = WriteThenRenameError::Step;
  LAUNCHER_FAULT(fault, return std::unexpected(WriteThenRenameError{Step::write, false, *fault}));
  auto created = create_anew(temporary, access == FileAccess::owner_only ? 0600 : 0666);
  if (!created) return std::unexpected(WriteThenRenameError{Step::write, false, created.error()});
  FileHandle fd = std::move(*created);
  int error = write_all(fd_of(fd), bytes);
  LAUNCHER_FAULT(fault, if (error == 0) error = fault->code);
  // On the disk before the rename, so a power cut leaves the old text or the new.
  if (error == 0 && ::fsync(fd_of(fd)) != 0) error = errno;
  if (error) return std::unexpected(WriteThenRenameError{Step::write, false, os_error(error)});
  if (::close(static_cast<int>(fd.release())) != 0 && errno != EINTR)
    return std::unexpected(WriteThenRenameError{Step::write, false, last_os_error()});

  // One rename replaces the old file, so a failure never leaves the name empty.
  bool replacing = presence(target) != Presence::absent;
  LAUNCHER_FAULT(fault, return std::unexpected(WriteThenRenameError{Step::rename, replacing, *fault}));
  if (::rename(temporary.c_str(), target.c_str()) != 0)
    return std::unexpected(WriteThenRenameError{Step::rename, replacing, last_os_error()});
  sync_folder(target.parent_path());
  return {};
}

std::expected<OutputFile, OsError> OutputFile::create_new(const fs::path& path) {
  LAUNCHER_FAULT(fault, return std::unexpected(*fault));
  auto fd = create_anew(path);
  if (!fd) return std::unexpected(fd.error());
  return OutputFile(std::move(*fd));
}

std::expected<void, OsError> OutputFile::write(std::string_view bytes) {
  LAUNCHER_FAULT(fault, return std::unexpected(*fault));
  if (!handle_) return failure(EBADF);
  if (int error = write_all(fd_of(handle_), bytes)) return failure(error);
  return {};
}

std::expected<void, OsError> OutputFile::sync() {
  LAUNCHER_FAULT(fault, return std::unexpected(*fault));
  if (!handle_) return failure(EBADF);
  if (::fsync(fd_of(handle_)) != 0) return failure();
  return {};
}

std::expected<void, OsError> OutputFile::close() {
  if (!handle_) return failure(EBADF);
  // A failing close still closes.
  LAUNCHER_FAULT(fault, ::close(static_cast<int>(handle_.release())); return std::unexpected(*fault));
  int fd = static_cast<int>(handle_.release());
  // Writes go straight to the system, so closing is all that remains; its
  // report still carries deferred failures such as a full quota.
  if (::close(fd) != 0 && errno != EINTR) return failure();
  return {};
}

std::expected<InputFile, OsError> InputFile::open(const fs::path& path) {
  LAUNCHER_FAULT(fault, return std::unexpected(*fault));
  auto fd = open_regular(path);
  if (!fd) return std::unexpected(fd.error());
  return InputFile(std::move(*fd));
}

std::expected<std::size_t, OsError> InputFile::read(std::span<char> buffer) {
  LAUNCHER_FAULT(fault, return std::unexpected(*fault));
  for (;;) {
    ssize_t n = ::read(fd_of(handle_), buffer.data(), buffer.size());
    if (n >= 0) return static_cast<std::size_t>(n);
    if (errno != EINTR) return failure();
  }
}

}  // namespace launcher::platform
