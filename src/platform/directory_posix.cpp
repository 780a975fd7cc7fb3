#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "platform/directory.hpp"

namespace launcher::platform {

namespace {

std::unexpected<int> last_error() { return std::unexpected(errno); }

class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }
  // Closes now, so a failing close can be reported.
  int close() {
    int rc = ::close(fd_);
    fd_ = -1;
    return rc;
  }

 private:
  int fd_;
};

bool write_all(int fd, const char* data, size_t size) {
  while (size > 0) {
    ssize_t n = ::write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

// Copies the bytes; 0 on success, else the error.
int copy_bytes(int in, int out) {
  // copy_file_range stays in the kernel; older kernels and some file
  // systems refuse it, and then plain reads and writes do the work.
  for (;;) {
    ssize_t n = ::copy_file_range(in, nullptr, out, nullptr, 1 << 30, 0);
    if (n == 0) return 0;
    if (n > 0) continue;
    if (errno == EINTR) continue;
    if (errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP ||
        errno == EPERM)
      break;
    return errno;
  }
  char buffer[64 * 1024];
  for (;;) {
    ssize_t n = ::read(in, buffer, sizeof buffer);
    if (n == 0) return 0;
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (!write_all(out, buffer, static_cast<size_t>(n))) return errno;
  }
}

}  // namespace

struct DirectoryReader::State {
  DIR* dir = nullptr;
  ~State() {
    if (dir != nullptr) ::closedir(dir);
  }
};

DirectoryReader::DirectoryReader(std::unique_ptr<State> state) : state_(std::move(state)) {}
DirectoryReader::DirectoryReader(DirectoryReader&&) noexcept = default;
DirectoryReader& DirectoryReader::operator=(DirectoryReader&&) noexcept = default;
DirectoryReader::~DirectoryReader() = default;

std::expected<DirectoryReader, int> DirectoryReader::open(const std::filesystem::path& folder) {
  auto state = std::make_unique<State>();
  state->dir = ::opendir(folder.c_str());
  if (state->dir == nullptr) return last_error();
  return DirectoryReader(std::move(state));
}

std::expected<std::optional<DirectoryEntry>, int> DirectoryReader::next() {
  for (;;) {
    errno = 0;
    dirent* entry = ::readdir(state_->dir);
    if (entry == nullptr) {
      if (errno != 0) return last_error();
      return std::optional<DirectoryEntry>();
    }
    const char* name = entry->d_name;
    if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;

    DirectoryEntry result{name, EntryKind::file};
    unsigned char type = entry->d_type;
    if (type == DT_UNKNOWN) {
      // Some file systems leave the type out; ask without following a link.
      struct stat st;
      if (::fstatat(::dirfd(state_->dir), name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
        return last_error();
      }
      if (S_ISLNK(st.st_mode)) type = DT_LNK;
      else if (S_ISDIR(st.st_mode)) type = DT_DIR;
      else type = DT_REG;
    }
    if (type == DT_LNK) result.kind = EntryKind::link;
    else if (type == DT_DIR) result.kind = EntryKind::folder;
    return std::optional<DirectoryEntry>(std::move(result));
  }
}

std::expected<PathKind, int> path_kind(const std::filesystem::path& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) {
    if (errno == ENOENT || errno == ENOTDIR) return PathKind::missing;
    return last_error();
  }
  return S_ISDIR(st.st_mode) ? PathKind::folder : PathKind::file;
}

bool name_taken(const std::filesystem::path& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0;
}

std::expected<void, int> create_folders(const std::filesystem::path& folder) {
  if (folder.empty()) return std::unexpected(ENOENT);
  if (::mkdir(folder.c_str(), 0777) == 0) return {};
  int error = errno;
  if (error == EEXIST) {
    struct stat st;
    if (::stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return {};
    return std::unexpected(error);
  }
  if (error != ENOENT) return std::unexpected(error);
  // A parent is missing: make it, then try again.
  std::filesystem::path parent = folder.parent_path();
  if (parent.empty() || parent == folder) return std::unexpected(error);
  if (auto made = create_folders(parent); !made) return made;
  if (::mkdir(folder.c_str(), 0777) == 0) return {};
  error = errno;
  if (error == EEXIST) {
    struct stat st;
    if (::stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return {};
  }
  return std::unexpected(error);
}

std::expected<void, int> copy_file_new(const std::filesystem::path& from,
                                       const std::filesystem::path& to) {
  // Non-blocking open, so a named pipe cannot hang the caller.
  Fd in(::open(from.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (in.get() < 0) return last_error();
  struct stat st;
  if (::fstat(in.get(), &st) != 0) return last_error();
  if (S_ISDIR(st.st_mode)) return std::unexpected(EISDIR);
  if (!S_ISREG(st.st_mode)) return std::unexpected(EINVAL);
  int flags = ::fcntl(in.get(), F_GETFL);
  if (flags >= 0) ::fcntl(in.get(), F_SETFL, flags & ~O_NONBLOCK);

  mode_t mode = st.st_mode & 07777;
  // O_EXCL: an existing target, or a link in its place, is never overwritten.
  Fd out(::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
  if (out.get() < 0) return last_error();

  int error = copy_bytes(in.get(), out.get());
  // The umask must not narrow the copy's bits.
  if (error == 0 && ::fchmod(out.get(), mode) != 0) error = errno;
  if (error == 0 && out.close() != 0) error = errno;
  if (error != 0) {
    ::unlink(to.c_str());
    return std::unexpected(error);
  }
  return {};
}

std::expected<void, int> remove_file(const std::filesystem::path& path) {
  if (::unlink(path.c_str()) != 0) return last_error();
  return {};
}

}  // namespace launcher::platform
