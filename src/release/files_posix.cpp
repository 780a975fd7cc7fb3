/*
 * POSIX versions of the release file operations, built on open, read, write, rename, stat and
 * chmod. Failures are reported as the system's text for errno. OutputFile and InputFile keep a
 * file descriptor in an intptr_t handle that is -1 when closed. A move hands the descriptor over
 * and sets the source to -1, so a descriptor is closed by one object only. Reads and writes retry
 * when interrupted by EINTR.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <system_error>
#include <utility>

#include "platform/directory.hpp"
#include "platform/os_error.hpp"
#include "release/files.hpp"

namespace launcher::release::files {

namespace fs = std::filesystem;

namespace {

Cause last_error() { return platform::os_error_text(errno); }

// The handle holds a descriptor that came from an int, so narrowing it back is exact.
int fd_of(std::intptr_t handle) { return static_cast<int>(handle); }

}  // namespace

std::expected<void, Cause> create_directories(const fs::path& path) {
  if (auto made = platform::create_folders(path); !made)
    return std::unexpected(platform::os_error_text(made.error()));
  return {};
}

Presence presence(const fs::path& path) {
  struct stat st;
  // stat follows links, so a dangling link is absent, and ENOTDIR covers a path whose parent is a
  // file. Any other error, such as EACCES, is unknown.
  if (::stat(path.c_str(), &st) == 0) return Presence::present;
  return (errno == ENOENT || errno == ENOTDIR) ? Presence::absent : Presence::unknown;
}

void remove_quietly(const fs::path& path) { ::unlink(path.c_str()); }

std::expected<void, Cause> rename_over(const fs::path& from, const fs::path& to) {
  // rename replaces a file at `to` in one step within one filesystem; across filesystems it fails
  // with EXDEV.
  if (::rename(from.c_str(), to.c_str()) != 0) return std::unexpected(last_error());
  return {};
}

std::expected<void, Cause> make_executable(const fs::path& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return std::unexpected(last_error());
  // Only the permission bits go back to chmod. For example, mode 0640 becomes 0750: user and group
  // can read, others cannot.
  mode_t mode = st.st_mode & 07777;
  if (mode & S_IRUSR) mode |= S_IXUSR;
  if (mode & S_IRGRP) mode |= S_IXGRP;
  if (mode & S_IROTH) mode |= S_IXOTH;
  if (::chmod(path.c_str(), mode) != 0) return std::unexpected(last_error());
  return {};
}

std::expected<std::optional<std::string>, Cause> read_whole_file(const fs::path& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    // Only ENOENT counts as not existing; any other open failure, such as EACCES, is returned as
    // an error.
    if (errno == ENOENT) return std::optional<std::string>{};
    return std::unexpected(last_error());
  }
  std::string content;
  char buffer[16384];
  for (;;) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      // The cause is taken before close, which may change errno.
      Cause cause = last_error();
      ::close(fd);
      return std::unexpected(std::move(cause));
    }
    if (n == 0) break;
    content.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return std::optional<std::string>(std::move(content));
}

std::expected<OutputFile, Cause> OutputFile::create(const fs::path& path) {
  // The process umask filters 0666, so the file's final mode may be narrower.
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return std::unexpected(last_error());
  return OutputFile(fd);
}

OutputFile::OutputFile(OutputFile&& other) noexcept
    : handle_(std::exchange(other.handle_, -1)) {}

OutputFile& OutputFile::operator=(OutputFile&& other) noexcept {
  if (this != &other) {
    // The descriptor already held is closed before the other's is taken, so none leaks.
    if (handle_ >= 0) ::close(fd_of(handle_));
    handle_ = std::exchange(other.handle_, -1);
  }
  return *this;
}

OutputFile::~OutputFile() {
  if (handle_ >= 0) ::close(fd_of(handle_));
}

std::expected<void, Cause> OutputFile::write(std::string_view bytes) {
  // A closed or moved-from file reports EBADF instead of writing to descriptor -1.
  if (handle_ < 0) return std::unexpected(platform::os_error_text(EBADF));
  const char* p = bytes.data();
  std::size_t left = bytes.size();
  while (left > 0) {
    // write may accept fewer bytes than asked, so the loop advances past what it took until
    // nothing is left.
    ssize_t n = ::write(fd_of(handle_), p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(last_error());
    }
    p += n;
    left -= static_cast<std::size_t>(n);
  }
  return {};
}

std::expected<void, Cause> OutputFile::close() {
  if (handle_ < 0) return std::unexpected(platform::os_error_text(EBADF));
  // handle_ is set to -1 before closing, so a second close() gets EBADF and the destructor closes
  // nothing.
  int fd = fd_of(std::exchange(handle_, -1));
  // Writes go straight to the system, so closing is all that remains; its
  // report still carries deferred failures such as a full quota.
  if (::close(fd) != 0 && errno != EINTR) return std::unexpected(last_error());
  return {};
}

std::expected<InputFile, Cause> InputFile::open(const fs::path& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::unexpected(last_error());
  // A folder opens here but not as a file on Windows; refuse it the same way.
  struct stat st;
  if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
    ::close(fd);
    return std::unexpected(platform::os_error_text(EISDIR));
  }
  return InputFile(fd);
}

InputFile::InputFile(InputFile&& other) noexcept : handle_(std::exchange(other.handle_, -1)) {}

InputFile& InputFile::operator=(InputFile&& other) noexcept {
  if (this != &other) {
    if (handle_ >= 0) ::close(fd_of(handle_));
    handle_ = std::exchange(other.handle_, -1);
  }
  return *this;
}

InputFile::~InputFile() {
  if (handle_ >= 0) ::close(fd_of(handle_));
}

std::expected<std::size_t, Cause> InputFile::read(std::span<char> buffer) {
  for (;;) {
    // A count below the buffer size does not mean the end of the file; only 0 does.
    ssize_t n = ::read(fd_of(handle_), buffer.data(), buffer.size());
    if (n >= 0) return static_cast<std::size_t>(n);
    if (errno != EINTR) return std::unexpected(last_error());
  }
}

}  // namespace launcher::release::files
