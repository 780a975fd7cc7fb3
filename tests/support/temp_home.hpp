#pragma once
// A temporary home for tests: a fresh folder with HOME, XDG_DATA_HOME,
// XDG_CONFIG_HOME and XDG_CACHE_HOME pointing into it, all restored and the
// folder removed when the test ends. On Windows nothing steers the Roaming
// folder, so data_home() is the real one: a TempHome empties it of all but the
// system's own folder when it starts and ends, and the suites using it run
// one at a time (tests/windows/windows_tests.cmake), under Wine only.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/environment.hpp"

namespace launcher::testing {

// Sets an environment variable (or unsets it for std::nullopt) and restores
// the old value on destruction.
class ScopedEnv {
 public:
  ScopedEnv(std::string name, std::optional<std::string> value);
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;
  ~ScopedEnv();

 private:
  std::string name_;
  std::optional<std::string> old_;
};

class TempHome {
 public:
  TempHome();
  TempHome(const TempHome&) = delete;
  TempHome& operator=(const TempHome&) = delete;
  ~TempHome();

  const std::filesystem::path& root() const { return root_; }
  std::filesystem::path home() const { return root_ / "home"; }
  // $XDG_DATA_HOME, the Roaming AppData stand-in; on Windows Roaming AppData.
  std::filesystem::path data_home() const;
  // The launcher's data directory and the legacy one beside it.
  std::filesystem::path data_dir() const;
  std::filesystem::path legacy_dir() const;
  // Removes the data home and all it holds. Roaming AppData is the system's:
  // it stays, with the system's own folder in it (through which Wine's shell
  // folders lead on into the Linux home).
  void clear_data_home() const;
  // Whether nothing stands where clear_data_home() cleared.
  bool data_home_clear() const;

 private:
  std::filesystem::path root_;
  std::vector<std::unique_ptr<ScopedEnv>> env_;
};

// Fixture: one TempHome per test.
class TempHomeTest : public ::testing::Test {
 protected:
  TempHome temp_home;
};

// Whole-file helpers; write_file creates the missing parents.
void write_file(const std::filesystem::path& path, std::string_view content);
std::string read_file(const std::filesystem::path& path);

// True when CI=true: a test that lacks something it needs must fail, not skip.
bool in_ci();

// Skips the test with the reason, or fails it under CI.
#define LAUNCHER_REQUIRE(condition, reason)                 \
  do {                                                      \
    if (!(condition)) {                                     \
      if (::launcher::testing::in_ci()) FAIL() << (reason); \
      GTEST_SKIP() << (reason);                             \
    }                                                       \
  } while (0)

#ifdef _WIN32
// Whether this process runs under Wine (ntdll has wine_get_version).
bool running_under_wine();
#endif

// Skips a test on Windows, where it shows what Wine cannot (the reason says what).
#ifdef _WIN32
#define LAUNCHER_NOT_UNDER_WINE(reason) GTEST_SKIP() << (reason)
#else
#define LAUNCHER_NOT_UNDER_WINE(reason) static_cast<void>(0)
#endif

// Sets or clears the immutable attribute of a file or folder (needs
// CAP_LINUX_IMMUTABLE and a file system that has the attribute). An immutable
// folder refuses to have entries removed or added, even to root.
bool set_immutable(const std::filesystem::path& path, bool on);

// Makes `path` refuse removal of its entries for as long as it lives: the
// immutable attribute when running as root, a read-only mode otherwise.
class UndeletableFolder {
 public:
  explicit UndeletableFolder(std::filesystem::path folder);
  UndeletableFolder(const UndeletableFolder&) = delete;
  UndeletableFolder& operator=(const UndeletableFolder&) = delete;
  ~UndeletableFolder();
  bool active() const { return active_; }
  std::string how() const { return how_; }

 private:
  std::filesystem::path folder_;
  bool active_ = false;
  bool immutable_ = false;
  std::string how_;
};

// Runs `body` in a child process as an unprivileged user (when running as
// root) and gives back its exit status; std::nullopt when no such child can be
// made. Only the child's own output reaches the caller, through `output`.
std::optional<int> run_unprivileged(const std::function<int(std::string& output)>& body,
                                    std::string* output = nullptr);

// While it lives, no file of this process grows past `bytes`: a write beyond
// fails with EFBIG ("File too large") instead of raising SIGXFSZ.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(std::uint64_t bytes);
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;
  ~FileSizeLimit();

 private:
  std::uint64_t old_soft_ = 0;
  void (*old_handler_)(int) = nullptr;
};

// The cause text of a system error as the launcher writes it: on POSIX the
// text given, on Windows the system's message for `windows_code`.
std::string os_cause(std::string_view posix_text, int windows_code);

// Holds a file open as a running program holds its own: others may read it,
// but neither write, rename nor delete it. Windows only: POSIX has no such lock.
class HeldOpenFile {
 public:
  explicit HeldOpenFile(const std::filesystem::path& path);
  HeldOpenFile(const HeldOpenFile&) = delete;
  HeldOpenFile& operator=(const HeldOpenFile&) = delete;
  ~HeldOpenFile();

 private:
  void* handle_ = nullptr;
};

// Leaves a Unix socket file at the path, nothing listening on it (POSIX only).
bool make_socket_file(const std::filesystem::path& path);

// The user id run_unprivileged switches to.
inline constexpr unsigned unprivileged_uid = 65534;

}  // namespace launcher::testing
