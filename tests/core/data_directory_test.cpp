#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <filesystem>
#include <map>

#include <gtest/gtest.h>

#include "core/data_directory.hpp"
#include "support/host_side.hpp"
#include "support/temp_home.hpp"
#include "support/test_context.hpp"

namespace fs = std::filesystem;
using namespace launcher::core;
using namespace launcher::testing;

namespace {

// Every entry under `root` (links as links) with a file's content or a marker.
std::map<std::string, std::string> snapshot(const fs::path& root) {
  std::map<std::string, std::string> all;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
    std::string key = fs::relative(it->path(), root).generic_string();
    if (it->is_symlink())
      all[key] = "link -> " + fs::read_symlink(it->path()).string();
    else if (it->is_directory())
      all[key] = "folder";
    else
      all[key] = read_file(it->path());
  }
  return all;
}

#ifndef _WIN32
mode_t mode_of(const fs::path& path) {
  struct stat st;
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  return st.st_mode & 07777;
}
#endif

// The launcher's own rules, as its Context has them.
launcher::core::DataDirectory launcher_data_directory() {
  return launcher::testing::test_context().data_directory;
}

class MigrationTest : public TempHomeTest {
 protected:
  fs::path legacy() const { return temp_home.legacy_dir(); }
  fs::path data() const { return temp_home.data_dir(); }
};

}  // namespace

TEST_F(MigrationTest, DataDirectoryIsResolvedNotCreated) {
  auto dir = launcher_data_directory().resolve();
  ASSERT_TRUE(dir) << dir.error().message;
  EXPECT_EQ(*dir, temp_home.data_home() / "com.tarqvelmora.launcher");
  EXPECT_FALSE(fs::exists(*dir));

#ifndef _WIN32
  // Roaming AppData is always known on Windows.
  ScopedEnv no_data("XDG_DATA_HOME", std::nullopt);
  ScopedEnv no_home("HOME", std::nullopt);
  auto unknown = launcher_data_directory().resolve();
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error().message, "Could not locate the launcher data directory: unknown path");
  auto migrated = migrate_legacy_data(launcher_data_directory());
  ASSERT_FALSE(migrated);
  EXPECT_EQ(migrated.error().message, unknown.error().message);
#endif
}

TEST_F(MigrationTest, NoLegacyDirectoryCopiesNothingAndCreatesNothing) {
  ASSERT_TRUE(migrate_legacy_data(launcher_data_directory()));
  EXPECT_FALSE(fs::exists(data()));
#ifndef _WIN32
  // A dangling link in the legacy place counts as missing too (Wine makes no links).
  fs::create_symlink(temp_home.root() / "gone", legacy());
  ASSERT_TRUE(migrate_legacy_data(launcher_data_directory()));
  EXPECT_FALSE(fs::exists(data()));
#endif
}

TEST_F(MigrationTest, CopiesOnlyWhatIsMissingAndSkipsLinks) {
  // Outside the legacy tree: what links point at, which must stay unread.
  const fs::path outside = temp_home.root() / "outside";
  write_file(outside / "secret.txt", "secret");
  write_file(outside / "folder" / "inner.txt", "inner");

  write_file(legacy() / "launcher-session.json", "legacy session");
  write_file(legacy() / "installed-release.json", "{\"version\":\"1.2.0\"}");
  write_file(legacy() / "releases" / "1.2.0" / "client.swf", "client bytes");
  write_file(legacy() / "releases" / "1.2.0" / "runtime.exe", "runtime bytes");
#ifndef _WIN32
  ASSERT_EQ(::chmod((legacy() / "releases" / "1.2.0" / "runtime.exe").c_str(), 0750), 0);
#endif
  fs::create_directories(legacy() / "empty" / "nested-empty");
  write_file(legacy() / "name-is-folder-here", "legacy file");
  write_file(legacy() / "logs" / "old.log", "legacy log");
  FolderLink folder_link(outside / "folder", legacy() / "folder-link");
  FolderLink version_link(outside / "folder", legacy() / "releases" / "linked-version");
  ASSERT_EQ(folder_link.failure(), std::nullopt);
  ASSERT_EQ(version_link.failure(), std::nullopt);
#ifndef _WIN32
  // Wine lists a host's link to a file as the file itself: none can be planted there.
  fs::create_symlink(outside / "secret.txt", legacy() / "file-link");
#endif

  write_file(data() / "launcher-session.json", "current session");
  fs::create_directories(data() / "name-is-folder-here");
  write_file(data() / "logs", "a file where the legacy tree has a folder");
#ifndef _WIN32
  write_file(legacy() / "name-is-dangling-link-here", "legacy file");
  fs::create_symlink(temp_home.root() / "gone", data() / "name-is-dangling-link-here");
#endif
  const auto legacy_before = snapshot(legacy());

  auto migrated = migrate_legacy_data(launcher_data_directory());
  ASSERT_TRUE(migrated) << migrated.error().message;

  std::map<std::string, std::string> expected = {
      {"launcher-session.json", "current session"},
      {"installed-release.json", "{\"version\":\"1.2.0\"}"},
      {"releases", "folder"},
      {"releases/1.2.0", "folder"},
      {"releases/1.2.0/client.swf", "client bytes"},
      {"releases/1.2.0/runtime.exe", "runtime bytes"},
      {"empty", "folder"},
      {"empty/nested-empty", "folder"},
      {"name-is-folder-here", "folder"},
      {"logs", "a file where the legacy tree has a folder"},
      {"name-is-dangling-link-here", "link -> " + (temp_home.root() / "gone").string()},
  };
#ifdef _WIN32
  expected.erase("name-is-dangling-link-here");
#endif
  EXPECT_EQ(snapshot(data()), expected);
#ifndef _WIN32
  EXPECT_EQ(mode_of(data() / "releases" / "1.2.0" / "runtime.exe"), 0750u);
#endif
  EXPECT_EQ(snapshot(legacy()), legacy_before);

  // Once everything is there a start copies nothing; a deleted file comes back.
  fs::remove(data() / "installed-release.json");
  ASSERT_TRUE(migrate_legacy_data(launcher_data_directory()));
  EXPECT_EQ(snapshot(data()), expected);
}

#ifndef _WIN32
// Neither file nor folder: a named pipe or a socket is skipped as a link is,
// at any depth, and the files beside it are still copied. (Windows keeps
// neither in its folders.)
TEST_F(MigrationTest, PipesAndSocketsAreSkipped) {
  write_file(legacy() / "a-file", "first");
  write_file(legacy() / "releases" / "z-file", "second");
  ASSERT_EQ(::mkfifo((legacy() / "pipe").c_str(), 0600), 0);
  ASSERT_EQ(::mkfifo((legacy() / "releases" / "pipe").c_str(), 0600), 0);
  ASSERT_TRUE(launcher::testing::make_socket_file(legacy() / "socket"));

  for (int start = 0; start < 2; ++start) {
    auto migrated = migrate_legacy_data(launcher_data_directory());
    ASSERT_TRUE(migrated) << migrated.error().message;
  }
  EXPECT_EQ(read_file(data() / "a-file"), "first");
  EXPECT_EQ(read_file(data() / "releases" / "z-file"), "second");
  for (const char* name : {"pipe", "releases/pipe", "socket"})
    EXPECT_FALSE(fs::exists(fs::symlink_status(data() / name))) << name;
  EXPECT_TRUE(fs::is_fifo(legacy() / "pipe"));
  EXPECT_TRUE(fs::is_socket(legacy() / "socket"));
}
#endif

TEST_F(MigrationTest, LegacyDirectoryThatIsALinkIsWalked) {
  const fs::path moved = temp_home.root() / "moved-legacy";
  write_file(moved / "launcher-session.json", "legacy session");
  write_file(moved / "releases" / "0.9.0" / "client.swf", "old client");
  FolderLink link(moved, legacy());
  if (link.failure()) GTEST_SKIP() << *link.failure();

  ASSERT_TRUE(migrate_legacy_data(launcher_data_directory()));
  EXPECT_EQ(read_file(data() / "launcher-session.json"), "legacy session");
  EXPECT_EQ(read_file(data() / "releases" / "0.9.0" / "client.swf"), "old client");
  EXPECT_FALSE(fs::is_symlink(data()));
}

TEST_F(MigrationTest, LegacyPathThatIsAFileFailsAfterCreatingTheDataDirectory) {
  write_file(legacy(), "not a folder");
  auto migrated = migrate_legacy_data(launcher_data_directory());
  ASSERT_FALSE(migrated);
  EXPECT_EQ(migrated.error().message,
            "Could not read the legacy launcher data directory: " +
                os_cause("Not a directory (os error 20)", 123));  // ERROR_INVALID_NAME
  EXPECT_TRUE(fs::is_directory(data()));
}

TEST_F(MigrationTest, DataDirectoryThatIsAFileCannotBeCreated) {
  write_file(legacy() / "launcher-session.json", "legacy");
  write_file(data(), "in the way");
  auto copied = copy_missing_tree(legacy(), data());
  ASSERT_FALSE(copied);
  EXPECT_EQ(copied.error().message, "Could not create the Tarq Velmora data directory: " +
                                        os_cause("File exists (os error 17)", 183));  // ERROR_ALREADY_EXISTS
  EXPECT_EQ(read_file(data()), "in the way");
}

#ifndef _WIN32
// Failures that root never meets: each case runs in a child without privileges.
// (Wine keeps no access control lists to refuse a reading.)
TEST_F(MigrationTest, UnreadableLegacyDataStopsTheMigration) {
  struct Case {
    const char* what;
    std::function<void()> arrange;
    const char* expected;
  };
  const fs::path share = temp_home.data_home();
  const Case cases[] = {
      {"unreadable file",
       [&] {
         write_file(legacy() / "locked.bin", "x");
         ::chmod((legacy() / "locked.bin").c_str(), 0600);
       },
       "Could not migrate legacy Tarq Velmora data: Permission denied (os error 13)"},
      {"unreadable folder", [&] { ::chmod(legacy().c_str(), 0700); },
       "Could not read the legacy launcher data directory: Permission denied (os error 13)"},
      {"unreadable subfolder",
       [&] {
         fs::create_directories(legacy() / "releases");
         ::chmod((legacy() / "releases").c_str(), 0700);
       },
       "Could not read the legacy launcher data directory: Permission denied (os error 13)"},
      {"data root not writable", [&] { ::chown(share.c_str(), 0, 0); },
       "Could not create the Tarq Velmora data directory: Permission denied (os error 13)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(legacy());
    fs::remove_all(data());
    write_file(legacy() / "a-readable-file", "kept");
    // The child may write the data root; the legacy tree belongs to root.
    ASSERT_EQ(::chown(share.c_str(), unprivileged_uid, unprivileged_uid), 0);
    c.arrange();

    std::string message;
    auto status = run_unprivileged(
        [](std::string& out) {
          auto migrated = migrate_legacy_data(launcher_data_directory());
          out = migrated ? "success" : migrated.error().message;
          return 0;
        },
        &message);
    LAUNCHER_REQUIRE(status.has_value(), "cannot run a child without privileges here");
    EXPECT_EQ(message, c.expected);
    EXPECT_TRUE(fs::exists(legacy() / "a-readable-file"));
  }
}
#endif
