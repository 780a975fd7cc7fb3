/*
 * POSIX side of the test support. TempHome makes a private mkdtemp folder holding home, data,
 * config and cache directories and points HOME and the XDG variables at them through ScopedEnv
 * objects it owns; it restores those variables before removing the folder. The other helpers
 * change the process's own conditions for a test: immutable or read-only folders, a forked child
 * that drops to unprivileged_uid and passes its output back through a pipe, a lowered file-size
 * rlimit with SIGXFSZ ignored, and a bound Unix socket that nothing listens on. HeldOpenFile has
 * no POSIX form and throws.
 */
#include "support/temp_home.hpp"

#include <fcntl.h>
#include <grp.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace launcher::testing {

TempHome::TempHome() {
  std::string pattern = (std::filesystem::temp_directory_path() / "launcher-home-XXXXXX").string();
  // mkdtemp replaces the trailing XXXXXX in place, so afterwards pattern holds the created
  // folder's name.
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  root_ = pattern;
  // Readable by others, so a child that drops its privileges can enter.
  ::chmod(root_.c_str(), 0755);
  // data_home() lies under home(), so this call also creates home().
  std::filesystem::create_directories(data_home());
  std::filesystem::create_directories(home() / ".config");
  std::filesystem::create_directories(home() / ".cache");
  env_.push_back(std::make_unique<ScopedEnv>("HOME", home().string()));
  env_.push_back(std::make_unique<ScopedEnv>("XDG_DATA_HOME", data_home().string()));
  env_.push_back(std::make_unique<ScopedEnv>("XDG_CONFIG_HOME", (home() / ".config").string()));
  env_.push_back(std::make_unique<ScopedEnv>("XDG_CACHE_HOME", (home() / ".cache").string()));
}

TempHome::~TempHome() {
  // The variables are restored before the folder goes. Errors from remove_all are kept in ec, so
  // the destructor never throws.
  env_.clear();
  std::error_code ec;
  std::filesystem::remove_all(root_, ec);
}

std::filesystem::path TempHome::data_home() const { return home() / ".local" / "share"; }

// Unlike the destructor's removal, this one throws on failure; a data home that is already missing
// is not an error.
void TempHome::clear_data_home() const { std::filesystem::remove_all(data_home()); }

// Stays true after clear_data_home() until something recreates the data home.
bool TempHome::data_home_clear() const { return !std::filesystem::exists(data_home()); }

// The Windows code is ignored here.
std::string os_cause(std::string_view posix_text, int) { return std::string(posix_text); }

HeldOpenFile::HeldOpenFile(const std::filesystem::path&) {
  throw std::runtime_error("POSIX files cannot be held against deletion");
}

HeldOpenFile::~HeldOpenFile() = default;

bool set_immutable(const std::filesystem::path& path, bool on) {
  // Opening read-only is enough for the flag ioctls, which also work on folders; O_NONBLOCK keeps
  // the open from blocking on special files.
  int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  int flags = 0;
  bool ok = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
  if (ok) {
    // Only the immutable bit changes; every other flag that was read is written back as it was.
    flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
    ok = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
  }
  ::close(fd);
  return ok;
}

UndeletableFolder::UndeletableFolder(std::filesystem::path folder) : folder_(std::move(folder)) {
  if (::geteuid() == 0) {
    // immutable_ records which method was used, so the destructor undoes the same one.
    immutable_ = active_ = set_immutable(folder_, true);
    how_ = active_ ? "immutable attribute" : "the immutable attribute is not available here";
  } else {
    // Mode 0555 removes write permission, which adding or removing entries needs; root ignores
    // that mode, which is why root takes the immutable branch instead.
    active_ = ::chmod(folder_.c_str(), 0555) == 0;
    how_ = active_ ? "read-only folder" : "cannot make the folder read-only";
  }
}

UndeletableFolder::~UndeletableFolder() {
  // Nothing was changed if activation failed, so there is nothing to undo.
  if (!active_) return;
  // The read-only case restores mode 0755, not the mode the folder had before.
  if (immutable_)
    set_immutable(folder_, false);
  else
    ::chmod(folder_.c_str(), 0755);
}

std::optional<int> run_unprivileged(const std::function<int(std::string& output)>& body,
                                    std::string* output) {
  int pipe_fds[2];
  // O_CLOEXEC keeps the pipe ends out of any program the body starts, so the parent reads end of
  // file once this child exits.
  if (::pipe2(pipe_fds, O_CLOEXEC) != 0) return std::nullopt;
  pid_t pid = ::fork();
  if (pid < 0) {
    ::close(pipe_fds[0]);
    ::close(pipe_fds[1]);
    return std::nullopt;
  }
  if (pid == 0) {
    ::close(pipe_fds[0]);
    // setgroups and setgid have to come before setuid, because setuid gives up the right to call
    // them; the group id reuses unprivileged_uid.
    if (::geteuid() == 0) {
      // 125: the privileges could not be dropped.
      if (::setgroups(0, nullptr) != 0 || ::setgid(unprivileged_uid) != 0 || ::setuid(unprivileged_uid) != 0)
        ::_exit(125);
    }
    std::string text;
    // The text is sent only after body returns. A failed write just stops sending, and the exit
    // status still reaches the parent.
    int rc = body(text);
    const char* data = text.data();
    size_t left = text.size();
    while (left > 0) {
      ssize_t n = ::write(pipe_fds[1], data, left);
      if (n <= 0) break;
      data += n;
      left -= static_cast<size_t>(n);
    }
    ::_exit(rc);
  }
  ::close(pipe_fds[1]);
  std::string text;
  char buffer[4096];
  for (;;) {
    ssize_t n = ::read(pipe_fds[0], buffer, sizeof buffer);
    // Reads until end of file, which comes when the child exits and its write end closes.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    text.append(buffer, static_cast<size_t>(n));
  }
  ::close(pipe_fds[0]);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return std::nullopt;
  }
  // Exiting by a signal, or with status 125, counts as having no child; a body that itself returns
  // 125 is therefore also reported as std::nullopt.
  if (!WIFEXITED(status) || WEXITSTATUS(status) == 125) return std::nullopt;
  // output is left untouched whenever std::nullopt is returned.
  if (output) *output = std::move(text);
  return WEXITSTATUS(status);
}

FileSizeLimit::FileSizeLimit(std::uint64_t bytes) {
  // Ignoring SIGXFSZ turns a write past the limit into an EFBIG failure; the previous handler is
  // kept for the destructor.
  old_handler_ = std::signal(SIGXFSZ, SIG_IGN);
  rlimit limit{};
  ::getrlimit(RLIMIT_FSIZE, &limit);
  old_soft_ = limit.rlim_cur;
  // Only the soft limit changes. A bytes value above the hard limit makes setrlimit fail, and the
  // constructor throws.
  limit.rlim_cur = static_cast<rlim_t>(bytes);
  if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) throw std::runtime_error("setrlimit failed");
}

FileSizeLimit::~FileSizeLimit() {
  rlimit limit{};
  ::getrlimit(RLIMIT_FSIZE, &limit);
  // Restores the soft limit saved at construction first, then the signal handler.
  limit.rlim_cur = static_cast<rlim_t>(old_soft_);
  ::setrlimit(RLIMIT_FSIZE, &limit);
  std::signal(SIGXFSZ, old_handler_);
}

bool make_socket_file(const std::filesystem::path& path) {
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string name = path.string();
  // sun_path needs room for the terminating zero, which the zeroed address supplies; on Linux, for
  // example, its 108 bytes hold names of at most 107 characters. A longer path returns false
  // without binding.
  bool bound = name.size() < sizeof address.sun_path;
  if (bound) {
    name.copy(address.sun_path, name.size());
    bound = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  }
  ::close(fd);
  // Closing the socket leaves the bound file at the path; since nothing listens on it, connecting
  // to it is refused.
  return bound;
}

}  // namespace launcher::testing
