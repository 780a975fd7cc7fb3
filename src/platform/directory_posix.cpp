#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "platform/directory.hpp"
#include "platform/fault_point.hpp"
#include "platform/io_posix.hpp"

namespace launcher::platform {

namespace {

std::unexpected<OsError> last_error() { return std::unexpected(last_os_error()); }

using posix::fd_of;

// Copies the bytes; 0 on success, else the error.
int copy_bytes(int in, int out) {
  // copy_file_range stays in the kernel; older kernels and some file
  // systems refuse it, and then plain reads and writes do the work.
  for (;;) {
    ssize_t n = ::copy_file_range(in, nullptr, out, nullptr, 1 << 30, 0);
    if (n == 0) return 0;
    if (n > 0) continue;
    if (errno == EINTR) continue;
    if (errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP || errno == EPERM) break;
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
    if (int error = posix::write_all(out, std::string_view(buffer, static_cast<size_t>(n)))) return error;
  }
}

}  // namespace

struct DirectoryReader::State {
  Handle<DIR*, ::closedir> dir;
};

void DirectoryReader::Release::operator()(State* state) const noexcept { delete state; }

std::expected<DirectoryReader, OsError> DirectoryReader::open(const std::filesystem::path& folder) {
  LAUNCHER_FAULT(fault, return std::unexpected(*fault));
  Handle<DIR*, ::closedir> dir(::opendir(folder.c_str()));
  if (!dir) return last_error();
  return DirectoryReader(StatePtr(new State{std::move(dir)}));
}

std::expected<std::optional<DirectoryEntry>, OsError> DirectoryReader::next() {
  LAUNCHER_FAULT(fault, return std::unexpected(*fault));
  for (;;) {
    errno = 0;
    dirent* entry = ::readdir(state_->dir.get());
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
      if (::fstatat(::dirfd(state_->dir.get()), name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
        return last_error();
      }
      if (S_ISLNK(st.st_mode))
        type = DT_LNK;
      else if (S_ISDIR(st.st_mode))
        type = DT_DIR;
      else if (S_ISREG(st.st_mode))
        type = DT_REG;
      else
        type = DT_FIFO;  // any other kind: only "other" matters
    }
    if (type == DT_LNK)
      result.kind = EntryKind::link;
    else if (type == DT_DIR)
      result.kind = EntryKind::folder;
    else if (type != DT_REG)
      result.kind = EntryKind::other;
    return std::optional<DirectoryEntry>(std::move(result));
  }
}

std::expected<PathKind, OsError> path_kind(const std::filesystem::path& path) {
  LAUNCHER_FAULT(fault, return std::unexpected(*fault));
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) {
    if (errno == ENOENT || errno == ENOTDIR) return PathKind::missing;
    return last_error();
  }
  return S_ISDIR(st.st_mode) ? PathKind::folder : PathKind::file;
}

bool name_taken(const std::filesystem::path& path) {
  LAUNCHER_FAULT(fault, return false);
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0;
}

std::expected<void, OsError> create_folders(const std::filesystem::path& folder) {
  LAUNCHER_FAULT(fault, return std::unexpected(*fault));
  if (folder.empty()) return std::unexpected(os_error(ENOENT));
  if (::mkdir(folder.c_str(), 0777) == 0) return {};
  int error = errno;
  if (error == EEXIST) {
    struct stat st;
    if (::stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return {};
    return std::unexpected(os_error(error));
  }
  if (error != ENOENT) return std::unexpected(os_error(error));
  // A parent is missing: make it, then try again.
  std::filesystem::path parent = folder.parent_path();
  if (parent.empty() || parent == folder) return std::unexpected(os_error(error));
  if (auto made = create_folders(parent); !made) return made;
  if (::mkdir(folder.c_str(), 0777) == 0) return {};
  error = errno;
  if (error == EEXIST) {
    struct stat st;
    if (::stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return {};
  }
  return std::unexpected(os_error(error));
}

std::expected<void, OsError> copy_file_new(const std::filesystem::path& from,
                                           const std::filesystem::path& to) {
  LAUNCHER_FAULT(fault, return std::unexpected(*fault));
  // Non-blocking open, so a named pipe cannot hang the caller.
  FileHandle in(::open(from.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (!in) return last_error();
  struct stat st;
  if (::fstat(fd_of(in), &st) != 0) return last_error();
  if (S_ISDIR(st.st_mode)) return std::unexpected(os_error(EISDIR));
  if (!S_ISREG(st.st_mode)) return std::unexpected(os_error(EINVAL));
  int flags = ::fcntl(fd_of(in), F_GETFL);
  if (flags >= 0) ::fcntl(fd_of(in), F_SETFL, flags & ~O_NONBLOCK);

  mode_t mode = st.st_mode & 07777;
  // Written under a name of its own and linked to the target's once whole, so
  // a copy ended midway never stands under the target's name (where the next
  // copy, which never overwrites, would leave it). What an ended copy left
  // there is removed first.
  const std::filesystem::path partial = to.parent_path() / ("." + to.filename().string() + ".partial");
  ::unlink(partial.c_str());
  FileHandle out(::open(partial.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!out) return last_error();

  int error = 0;
  LAUNCHER_FAULT(fault, error = fault->code);
  if (error == 0) error = copy_bytes(fd_of(in), fd_of(out));
  // The umask must not narrow the copy's bits.
  if (error == 0 && ::fchmod(fd_of(out), mode) != 0) error = errno;
  // Closed now, so a failing close can be reported.
  if (error == 0 && ::close(static_cast<int>(out.release())) != 0) error = errno;
  LAUNCHER_FAULT(fault, if (error == 0) error = fault->code);
  // A link never replaces what stands at the target, a link there included.
  if (error == 0 && ::link(partial.c_str(), to.c_str()) != 0) {
    error = errno;
    // A file system without hard links: a rename, when nothing holds the name.
    if (error == EPERM || error == EOPNOTSUPP) {
      struct stat taken;
      if (::lstat(to.c_str(), &taken) == 0)
        error = EEXIST;
      else if (::rename(partial.c_str(), to.c_str()) == 0)
        error = 0;
      else
        error = errno;
    }
  }
  ::unlink(partial.c_str());
  if (error != 0) return std::unexpected(os_error(error));
  return {};
}

}  // namespace launcher::platform
