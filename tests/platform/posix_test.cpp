/*
 * Tests the POSIX side of the platform layer: known folders from XDG_DATA_HOME and HOME, error
 * text, directory listing and path kinds, folder creation, copying without overwriting, starting
 * and finding programs, shared libraries, the Handle owner and the new-file and write-then-rename
 * helpers. Most tests fill the TempHomeTest folder with files, links, FIFOs and sockets. Started
 * children are watched only through files they write. The scripts write each file under a .tmp
 * name and then mv it into place, so eventually() never reads a half-written result.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <thread>

#include <gtest/gtest.h>

#include "platform/directory.hpp"
#include "platform/files.hpp"
#include "platform/handle.hpp"
#include "platform/known_folders.hpp"
#include "platform/os_error.hpp"
#include "platform/process.hpp"
#include "platform/shared_library.hpp"
#include "support/temp_home.hpp"
#include "support/wait.hpp"

namespace fs = std::filesystem;
using namespace launcher::platform;
using launcher::testing::read_file;
using launcher::testing::ScopedEnv;
using launcher::testing::TempHomeTest;
using launcher::testing::write_file;

namespace {

// Waits for a condition that a child process makes true.
template <class F>
bool eventually(F condition) {
  // Reports whether wait_until saw the condition become true.
  return launcher::testing::wait_until(condition);
}

// Mode owner_all|group_read|group_exec is 0700|040|010 = 0750, so the script counts as executable
// for start_process and find_program.
void make_script(const fs::path& path, std::string_view body) {
  write_file(path, std::string("#!/bin/sh\n") + std::string(body));
  fs::permissions(path, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
}

}  // namespace

TEST(KnownFolders, RoamingAppDataFromTheEnvironment) {
  struct Case {
    std::optional<std::string> data_home, home, expected;
  };
  // XDG_DATA_HOME counts only when it is non-empty and absolute; otherwise HOME plus .local/share
  // is used, and only when HOME is itself absolute. Without a usable HOME the result is the
  // "unknown path" error.
  const Case cases[] = {
      {"/data/share", "/home/p", "/data/share"},
      {std::nullopt, "/home/p", "/home/p/.local/share"},
      {"", "/home/p", "/home/p/.local/share"},
      {"relative/share", "/home/p", "/home/p/.local/share"},
      {std::nullopt, std::nullopt, std::nullopt},
      {std::nullopt, "home/p", std::nullopt},
      {"relative", "", std::nullopt},
  };
  for (const auto& c : cases) {
    ScopedEnv data("XDG_DATA_HOME", c.data_home);
    ScopedEnv home("HOME", c.home);
    auto found = roaming_app_data();
    if (c.expected) {
      ASSERT_TRUE(found) << found.error().text();
      EXPECT_EQ(*found, fs::path(*c.expected));
    } else {
      // On an unexpected success, prints the path that was found.
      ASSERT_FALSE(found) << *found;
      EXPECT_EQ(found.error().message, "unknown path");
    }
  }
}

// The text is the system message followed by the code in parentheses.
TEST(OsError, MessageThenCode) { EXPECT_EQ(os_error_text(ENOENT), "No such file or directory (os error 2)"); }

TEST_F(TempHomeTest, ListingReportsKindsWithoutFollowingLinks) {
  const fs::path dir = temp_home.root() / "listing";
  write_file(dir / "file.txt", "x");
  fs::create_directories(dir / "folder");
  fs::create_symlink(dir / "file.txt", dir / "link-to-file");
  fs::create_directory_symlink(dir / "folder", dir / "link-to-folder");
  fs::create_symlink(dir / "nowhere", dir / "dangling");
  // The FIFO and the socket are the two entries expected as EntryKind::other.
  ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0600), 0);
  ASSERT_TRUE(launcher::testing::make_socket_file(dir / "socket"));

  auto reader = DirectoryReader::open(dir);
  ASSERT_TRUE(reader);
  std::map<std::string, EntryKind> seen;
  // next() gives an error, an entry, or an empty value at the end. Each name must appear once, and
  // "." and ".." are not in the expected map, so the reader must leave them out.
  for (;;) {
    auto entry = reader->next();
    ASSERT_TRUE(entry) << entry.error().text();
    if (!*entry) break;
    EXPECT_TRUE(seen.emplace((*entry)->name.string(), (*entry)->kind).second);
  }
  const std::map<std::string, EntryKind> expected = {
      {"file.txt", EntryKind::file},       {"folder", EntryKind::folder}, {"link-to-file", EntryKind::link},
      {"link-to-folder", EntryKind::link}, {"dangling", EntryKind::link}, {"pipe", EntryKind::other},
      {"socket", EntryKind::other},
  };
  EXPECT_EQ(seen, expected);

  // Opening goes through a link: a linked folder lists like the folder.
  auto through = DirectoryReader::open(dir / "link-to-folder");
  ASSERT_TRUE(through);
  auto first = through->next();
  ASSERT_TRUE(first);
  // The linked folder is empty, so its first next() is already the end.
  EXPECT_FALSE(*first);

  auto missing = DirectoryReader::open(dir / "absent");
  ASSERT_FALSE(missing);
  // An absent path fails with ENOENT, and a plain file fails with ENOTDIR.
  EXPECT_EQ(missing.error().code, ENOENT);
  auto not_folder = DirectoryReader::open(dir / "file.txt");
  ASSERT_FALSE(not_folder);
  EXPECT_EQ(not_folder.error().code, ENOTDIR);
}

TEST_F(TempHomeTest, PathKindFollowsLinks) {
  const fs::path dir = temp_home.root() / "kinds";
  write_file(dir / "f", "x");
  fs::create_directory_symlink(dir, temp_home.root() / "dir-link");
  fs::create_symlink(dir / "nowhere", temp_home.root() / "dangling");
  // path_kind follows links: the folder link reads as a folder, while the dangling link and a path
  // below a file both read as missing rather than as errors. name_taken still sees the dangling
  // link itself.
  EXPECT_EQ(path_kind(dir / "f"), PathKind::file);
  EXPECT_EQ(path_kind(temp_home.root() / "dir-link"), PathKind::folder);
  EXPECT_EQ(path_kind(temp_home.root() / "dangling"), PathKind::missing);
  EXPECT_EQ(path_kind(dir / "f" / "below-a-file"), PathKind::missing);
  EXPECT_TRUE(name_taken(temp_home.root() / "dangling"));
  EXPECT_FALSE(name_taken(dir / "absent"));
}

TEST_F(TempHomeTest, CreateFoldersMakesParentsAndRefusesAFileInTheWay) {
  const fs::path deep = temp_home.root() / "a" / "b" / "c";
  ASSERT_TRUE(create_folders(deep));
  EXPECT_TRUE(fs::is_directory(deep));
  EXPECT_TRUE(create_folders(deep));  // existing is fine
  write_file(temp_home.root() / "file", "x");
  // A file at the folder's own name fails with EEXIST; a file standing in for a parent fails with
  // ENOTDIR.
  auto blocked = create_folders(temp_home.root() / "file");
  ASSERT_FALSE(blocked);
  EXPECT_EQ(blocked.error().code, EEXIST);
  auto below = create_folders(temp_home.root() / "file" / "sub");
  ASSERT_FALSE(below);
  EXPECT_EQ(below.error().code, ENOTDIR);
}

TEST_F(TempHomeTest, CopyKeepsModeAndNeverOverwrites) {
  const fs::path from = temp_home.root() / "from.bin";
  // Byte i holds i*7 wrapping modulo 256, so a dropped or misplaced chunk changes the content.
  std::string content(300 * 1024, '\0');
  for (size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>(i * 7);
  write_file(from, content);
  ASSERT_EQ(::chmod(from.c_str(), 0751), 0);
  // With umask 077 in force, a mode taken only from the create call would lose its group and other
  // bits; a target mode of 0751 shows the source mode is applied regardless of the mask. The old
  // mask is restored straight away.
  mode_t old_mask = ::umask(077);
  auto copied = copy_file_new(from, temp_home.root() / "to.bin");
  ::umask(old_mask);
  ASSERT_TRUE(copied) << copied.error().text();
  EXPECT_EQ(read_file(temp_home.root() / "to.bin"), content);
  struct stat st;
  ASSERT_EQ(::stat((temp_home.root() / "to.bin").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0751u);

  // An existing target, or a link standing in its place, stays as it is.
  write_file(temp_home.root() / "kept", "old");
  auto over = copy_file_new(from, temp_home.root() / "kept");
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error().code, EEXIST);
  EXPECT_EQ(read_file(temp_home.root() / "kept"), "old");
  // The link points at a name that does not exist; the copy must fail without creating that file
  // through the link.
  fs::create_symlink(temp_home.root() / "elsewhere", temp_home.root() / "link-target");
  EXPECT_FALSE(copy_file_new(from, temp_home.root() / "link-target"));
  EXPECT_FALSE(fs::exists(temp_home.root() / "elsewhere"));

  // A source that is not a plain file fails without leaving a target.
  ASSERT_EQ(::mkfifo((temp_home.root() / "pipe").c_str(), 0600), 0);
  EXPECT_FALSE(copy_file_new(temp_home.root() / "pipe", temp_home.root() / "pipe-copy"));
  EXPECT_FALSE(fs::exists(temp_home.root() / "pipe-copy"));
  EXPECT_EQ(copy_file_new(temp_home.root() / "absent", temp_home.root() / "x").error().code, ENOENT);
}

TEST_F(TempHomeTest, StartedProcessGetsItsArgumentsAndWorkingFolder) {
  const fs::path bin = temp_home.root() / "bin";
  const fs::path work = temp_home.root() / "work dir";
  fs::create_directories(work);
  // The script records $0, the argument count, each argument, the working folder and
  // RECORDER_MARK. The expected "4", the empty line and the literal "$HOME;x" show the arguments
  // arrive one for one, empty ones kept and nothing expanded.
  make_script(bin / "recorder",
              "out=\"$(dirname \"$0\")\"\n"
              "printf '%s\\n' \"$0\" \"$#\" \"$@\" > \"$out/args.tmp\"\n"
              "pwd >> \"$out/args.tmp\"\n"
              "printf '%s\\n' \"$RECORDER_MARK\" >> \"$out/args.tmp\"\n"
              "mv \"$out/args.tmp\" \"$out/args\"\n");
  ScopedEnv mark("RECORDER_MARK", "inherited");

  ProcessStart start;
  start.program = bin / "recorder";
  start.arguments = {"one", "two words", "", "$HOME;x"};
  start.working_folder = work;
  auto pid = start_process(start);
  ASSERT_TRUE(pid) << pid.error().text();
  ASSERT_TRUE(eventually([&] { return fs::exists(bin / "args"); }));
  EXPECT_EQ(read_file(bin / "args"), (bin / "recorder").string() + "\n4\none\ntwo words\n\n$HOME;x\n" +
                                         work.string() + "\ninherited\n");

  // A missing working folder is reported as the start's own ENOENT error.
  start.working_folder = temp_home.root() / "no such folder";
  auto bad_folder = start_process(start);
  ASSERT_FALSE(bad_folder);
  EXPECT_EQ(bad_folder.error().code, ENOENT);
}

TEST_F(TempHomeTest, TheLaunchersOwnVariablesNeverReachAStartedProgram) {
  // In a process of its own: the variable is set while no other thread runs.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const fs::path bin = temp_home.root() / "bin";
  // ${OWN_MARK-unset} prints "unset" only when the variable is absent, not when it is empty.
  make_script(bin / "recorder",
              "out=\"$(dirname \"$0\")\"\n"
              "printf '%s|%s\\n' \"${OWN_MARK-unset}\" \"$OTHER_MARK\" > \"$out/env.tmp\"\n"
              "mv \"$out/env.tmp\" \"$out/env\"\n");
  ScopedEnv other("OTHER_MARK", "inherited");
  // Inside the child, getenv must still see OWN_MARK as "false" while the started script sees it
  // unset, and OTHER_MARK must pass through; the exit code is 0 only when all of these hold.
  EXPECT_EXIT(
      {
        set_own_variable("OWN_MARK", "false");
        const char* own = std::getenv("OWN_MARK");
        ProcessStart start;
        start.program = bin / "recorder";
        bool started = start_process(start).has_value();
        bool wrote = started && eventually([&] { return fs::exists(bin / "env"); });
        std::exit(own && std::string(own) == "false" && wrote && read_file(bin / "env") == "unset|inherited\n"
                      ? 0
                      : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

// The command line may name the program otherwise than its path.
TEST_F(TempHomeTest, CommandNameIsTheFirstArgument) {
  const fs::path record = temp_home.root() / "cmdline";
  ProcessStart start;
  start.program = "/bin/sh";
  start.command_name = "named shell";
  // With sh -c, $0 is the record path. The shell copies its own NUL-separated /proc cmdline to
  // that file, one argument per line, so the first line is argv[0], which must be command_name
  // rather than /bin/sh.
  start.arguments = {"-c", "tr '\\0' '\\n' < /proc/$$/cmdline > \"$0.tmp\" && mv \"$0.tmp\" \"$0\"",
                     record.string()};
  ASSERT_TRUE(start_process(start));
  ASSERT_TRUE(eventually([&] { return fs::exists(record); }));
  EXPECT_EQ(read_file(record).substr(0, read_file(record).find('\n')), "named shell");
}

TEST_F(TempHomeTest, StartedProcessIsReapedAndNotWaitedFor) {
  ProcessStart start;
  start.program = "/bin/sh";
  // The child ends only once this test lets it: a start that waited for it
  // would never return.
  const fs::path go = temp_home.root() / "go";
  // The child loops until the file at $0 exists, so it ends only after write_file(go) below.
  start.arguments = {"-c", "while [ ! -e \"$0\" ]; do sleep 0.01; done", go.string()};
  auto pid = start_process(start);
  ASSERT_TRUE(pid) << pid.error().text();
  // This entry exists while the child runs; the check below needs it gone.
  const fs::path proc = "/proc/" + std::to_string(*pid);
  EXPECT_TRUE(fs::exists(proc));
  write_file(go, "");
  // A zombie keeps its /proc entry until someone collects it.
  EXPECT_TRUE(eventually([&] { return !fs::exists(proc); })) << "child left as a zombie";
}

TEST_F(TempHomeTest, LookupOrderAndNeverTheCurrentFolder) {
  const fs::path own = temp_home.root() / "own";
  const fs::path system = temp_home.root() / "system";
  const fs::path on_path = temp_home.root() / "on-path";
  const fs::path current = temp_home.root() / "current";
  for (const auto& d : {own, system, on_path, current}) fs::create_directories(d);
  for (const auto& d : {system, on_path, current}) make_script(d / "tool", "exit 0\n");
  make_script(on_path / "only-on-path", "exit 0\n");
  make_script(current / "only-here", "exit 0\n");
  write_file(own / "tool", "not executable");  // skipped: not executable

  // Folders are searched in the order own, then system, then the PATH-style list. The empty, "."
  // and relative entries in that list are all skipped, which is why only-here in the current
  // folder is never found.
  const ProgramLookup lookup{{own, system}, ":.:relative:" + on_path.string()};
  fs::path old_cwd = fs::current_path();
  fs::current_path(current);

  // own/tool is not executable, so the executable one in system is chosen.
  EXPECT_EQ(find_program("tool", lookup), system / "tool");
  EXPECT_EQ(find_program("only-on-path", lookup), on_path / "only-on-path");
  auto here = find_program("only-here", lookup);
  ProcessStart start;
  start.program = "only-here";
  start.lookup = lookup;
  auto started = start_process(start);
  // The working folder is restored before any ASSERT can return early from the test.
  fs::current_path(old_cwd);

  ASSERT_FALSE(here);
  EXPECT_EQ(here.error().code, ENOENT);
  ASSERT_FALSE(started);
  EXPECT_EQ(started.error().code, ENOENT);

  make_script(own / "tool2", "exit 0\n");
  make_script(system / "tool2", "exit 0\n");
  // When both folders hold an executable match, the first folder in the list wins.
  EXPECT_EQ(find_program("tool2", lookup), own / "tool2");
  // Only a non-executable match: permission denied, as a shell would say.
  write_file(system / "plain", "x");
  EXPECT_EQ(find_program("plain", lookup).error().code, EACCES);
}

TEST(ProcessLookup, OwnFolderIsTheExecutablesFolder) {
  // The standard lookup has the test binary's own folder first.
  fs::path self = fs::read_symlink("/proc/self/exe");
  // Finds the running test binary by its bare file name, which shows the executable's folder is
  // searched first.
  auto found = find_program(self.filename().string(), ProgramLookup::standard(""));
  ASSERT_TRUE(found);
  EXPECT_EQ(*found, self);
}

TEST(OsError, ReadsAsTheSystemMessageAndCode) {
  EXPECT_EQ(os_error(ENOENT).text(), "No such file or directory (os error 2)");
  EXPECT_EQ(os_error_text(EACCES), "Permission denied (os error 13)");
  EXPECT_TRUE(os_error(ENOENT).not_found());
  EXPECT_FALSE(os_error(EACCES).not_found());
}

TEST(SharedLibrary, OpensByFileNameAndFindsOnlyWhatItExports) {
  // Opened by its file name, without a path.
  auto libc = open_shared_library("libc.so.6");
  ASSERT_TRUE(libc) << libc.error();
  EXPECT_NE(libc->symbol("strlen"), nullptr);
  EXPECT_EQ(libc->symbol("launcher_no_such_function"), nullptr);

  auto missing = open_shared_library("liblauncher-not-there.so.1");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(),
            "liblauncher-not-there.so.1: cannot open shared object file: No such file or directory");
}

namespace {
// Counts count_release calls; it is static, so the test sets it to zero at the start.
int released_count = 0;
void count_release(int) { ++released_count; }
}  // namespace

TEST(Handle, ReleasesOnceWhateverIsMovedOrReset) {
  released_count = 0;
  {
    // Here -1 is the empty value. Moving leaves the source empty, and assigning into the empty c
    // releases nothing. reset(8) releases 7 at once. At scope end only c's 8 is released, which
    // makes 2; kept gave up its 9 through release(), and a and b are empty.
    Handle<int, count_release, -1> a(7);
    Handle<int, count_release, -1> b(std::move(a));
    EXPECT_FALSE(a);
    EXPECT_EQ(b.get(), 7);
    Handle<int, count_release, -1> c;
    c = std::move(b);
    EXPECT_EQ(released_count, 0);
    c.reset(8);  // the old value goes at once
    EXPECT_EQ(released_count, 1);
    Handle<int, count_release, -1> kept(9);
    EXPECT_EQ(kept.release(), 9);  // given up, never released
  }
  EXPECT_EQ(released_count, 2);
}

TEST_F(TempHomeTest, WriteThenRenameReportsTheStepThatFailed) {
  const fs::path dir = temp_home.root() / "w";
  fs::create_directories(dir);
  const fs::path target = dir / "record.json";
  const fs::path temp = dir / "record.json.download";

  // On success, the temporary name is gone and the target holds the content.
  ASSERT_TRUE(write_then_rename(temp, target, "one"));
  EXPECT_EQ(read_file(target), "one");
  EXPECT_FALSE(fs::exists(temp));

  // No folder for the temporary file: nothing is written, nothing replaced.
  auto unwritable = write_then_rename(dir / "absent" / "t", target, "two");
  ASSERT_FALSE(unwritable);
  // The failure is tagged as the write step, with ENOENT from the missing folder.
  EXPECT_EQ(unwritable.error().step, WriteThenRenameError::Step::write);
  EXPECT_EQ(unwritable.error().error.code, ENOENT);
  EXPECT_EQ(read_file(target), "one");

  // A folder in the target's place cannot be renamed over; the temporary
  // file stays for the next attempt to overwrite.
  fs::create_directories(dir / "folder" / "inside");
  auto blocked = write_then_rename(temp, dir / "folder", "three");
  ASSERT_FALSE(blocked);
  EXPECT_EQ(blocked.error().step, WriteThenRenameError::Step::rename);
  // replacing is set because something stood at the target name.
  EXPECT_TRUE(blocked.error().replacing);
  EXPECT_EQ(read_file(temp), "three");
  EXPECT_EQ(read_file(target), "one");
}

TEST_F(TempHomeTest, NewFileReplacesWhatStoodThereAndNeverFollowsALink) {
  const fs::path dir = temp_home.root() / "n";
  fs::create_directories(dir);
  const fs::path victim = dir / "victim";
  write_file(victim, "keep me");
  const fs::path staged = dir / ".staged";
  // The name to create is a link to victim; create_new must replace the link, not write through
  // it.
  fs::create_symlink(victim, staged);

  auto file = OutputFile::create_new(staged);
  ASSERT_TRUE(file) << file.error().text();
  ASSERT_TRUE(file->write("new"));
  ASSERT_TRUE(file->sync());
  ASSERT_TRUE(file->close());
  EXPECT_FALSE(fs::is_symlink(staged));
  EXPECT_EQ(read_file(staged), "new");
  EXPECT_EQ(read_file(victim), "keep me");
}

TEST_F(TempHomeTest, CopyPermissionsTakesTheModelsBits) {
  const fs::path dir = temp_home.root() / "p";
  fs::create_directories(dir);
  write_file(dir / "model", "m");
  write_file(dir / "copy", "c");
  ::chmod((dir / "model").c_str(), 0751);
  ::chmod((dir / "copy").c_str(), 0600);
  // The copy's 0600 becomes the model's 0751.
  ASSERT_TRUE(copy_permissions(dir / "model", dir / "copy"));
  EXPECT_EQ(fs::status(dir / "copy").permissions() & fs::perms::all, static_cast<fs::perms>(0751));

  // A missing model is a not-found error, and the copy keeps the bits it had.
  auto missing = copy_permissions(dir / "absent", dir / "copy");
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().not_found());
  EXPECT_EQ(fs::status(dir / "copy").permissions() & fs::perms::all, static_cast<fs::perms>(0751));
}

// A temporary file is made anew: a link, a hard link or a stale file at its
// name is removed, never followed, truncated or written through.
TEST_F(TempHomeTest, TemporaryFilesAreMadeAnewWithoutFollowingLinks) {
  const fs::path dir = temp_home.root() / "t";
  fs::create_directories(dir);
  const fs::path victim = dir / "victim";
  const fs::path target = dir / "record.json";
  const fs::path temp = dir / "record.json.download";
  write_file(victim, "precious");

  struct Case {
    const char* what;
    std::function<void()> arrange;
  };
  // Every arrangement is checked twice, once through write_then_rename and once through
  // OutputFile::create_new. The stale file is longer than the new content and read-only, so
  // leftover bytes or a refused open would show.
  const Case cases[] = {
      {"a link to another file", [&] { fs::create_symlink(victim, temp); }},
      {"a hard link of another file", [&] { fs::create_hard_link(victim, temp); }},
      {"a dangling link", [&] { fs::create_symlink(dir / "made-through-the-link", temp); }},
      {"a stale read-only temporary",
       [&] {
         write_file(temp, "stale and longer than what follows");
         ::chmod(temp.c_str(), 0444);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Cleared before each arrangement, because the previous step left a file at this name.
    fs::remove(temp);
    c.arrange();
    auto written = write_then_rename(temp, target, "new");
    ASSERT_TRUE(written) << written.error().error.text();
    EXPECT_EQ(read_file(target), "new");
    EXPECT_FALSE(fs::is_symlink(target));
    // symlink_status, so even a dangling link left at the temporary name would count as present.
    EXPECT_FALSE(fs::exists(fs::symlink_status(temp)));

    fs::remove(temp);
    c.arrange();
    auto file = OutputFile::create_new(temp);
    ASSERT_TRUE(file) << file.error().text();
    ASSERT_TRUE(file->write("fresh"));
    ASSERT_TRUE(file->close());
    EXPECT_FALSE(fs::is_symlink(temp));
    EXPECT_EQ(read_file(temp), "fresh");
    // A link count of 1 here and on victim shows the hard link was removed, not written through.
    EXPECT_EQ(fs::hard_link_count(temp), 1u);

    EXPECT_EQ(read_file(victim), "precious");
    EXPECT_EQ(fs::hard_link_count(victim), 1u);
    // The dangling link's target must never be created through it.
    EXPECT_FALSE(fs::exists(dir / "made-through-the-link"));
  }

  // A folder at the name is not removed: the failure is the folder's.
  fs::remove(temp);
  // The folder has something inside, so it cannot be removed as an empty one.
  fs::create_directories(temp / "inside");
  auto folder = OutputFile::create_new(temp);
  ASSERT_FALSE(folder);
  EXPECT_EQ(folder.error().code, EISDIR);
  auto record = write_then_rename(temp, target, "other");
  ASSERT_FALSE(record);
  // write_then_rename fails at its write step with the same EISDIR, and the target keeps "new"
  // from the last case.
  EXPECT_EQ(record.error().step, WriteThenRenameError::Step::write);
  EXPECT_EQ(record.error().error.code, EISDIR);
  EXPECT_TRUE(fs::exists(temp / "inside"));
  EXPECT_EQ(read_file(target), "new");
}

// A file below something that is not a folder cannot exist: reading it finds
// nothing, as a missing file.
TEST_F(TempHomeTest, ReadingBelowAFileFindsNothing) {
  const fs::path file = temp_home.root() / "plain";
  write_file(file, "x");
  for (const fs::path& path : {file / "record.json", file / "below" / "record.json"}) {
    // A path below a plain file reads as a success with no content, just like a missing file; only
    // a folder gives an error.
    auto read = read_whole_file(path);
    ASSERT_TRUE(read) << path << ": " << read.error().text();
    EXPECT_FALSE(*read) << path;
  }
  auto folder = read_whole_file(temp_home.root());
  ASSERT_FALSE(folder);
  // Reading a folder fails with EISDIR rather than reading as missing.
  EXPECT_EQ(folder.error().code, EISDIR);
}
