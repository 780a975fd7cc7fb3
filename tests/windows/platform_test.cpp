// The platform seams where Windows differs from the POSIX stand-ins, run
// under Wine. What Wine cannot show is skipped with the reason.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "platform/data_protection.hpp"
#include "platform/directory.hpp"
#include "platform/directory_windows.hpp"
#include "platform/files.hpp"
#include "platform/known_folders.hpp"
#include "platform/open.hpp"
#include "platform/os_error.hpp"
#include "platform/process.hpp"
#include "platform/wide_windows.hpp"
#include "release/file_url.hpp"
#include "support/host_side.hpp"
#include "support/temp_home.hpp"
#include "windows/recorder.hpp"

namespace fs = std::filesystem;
using namespace launcher;

namespace {

// The launcher's lookup as its start-up makes it, with this process's PATH.
platform::ProgramLookup standard_lookup() {
  // An unset PATH reaches standard() as an empty string, so the lookup is always built from a
  // valid string and never from a null pointer.
  const char* path = std::getenv("PATH");
  return platform::ProgramLookup::standard(path ? path : "");
}

// Going through std::u8string makes the bytes count as UTF-8 whatever the active code page is, so
// "\xC3\xA9" becomes the single UTF-16 character é in the native path.
fs::path u8path(std::string_view utf8) { return fs::path(std::u8string(utf8.begin(), utf8.end())); }

// The inverse of u8path: the native UTF-16 name comes back as UTF-8 bytes in a plain std::string,
// so names compare byte for byte with the tests' literals.
std::string utf8_of(const fs::path& path) {
  auto s = path.u8string();
  return std::string(s.begin(), s.end());
}

// A new, empty folder under the system temp folder for one test, removed with everything in it
// when the object goes out of scope.
class TempFolder {
 public:
  // Wine reuses process ids, and a folder whose program was still running at
  // its end stays behind: the first name not taken is this one's.
  TempFolder() {
    // create_directory returns false when the name already exists, so the loop moves on to the
    // next counter value. For example, with process id 12 and "launcher-test-12-0" left behind by
    // an earlier run, this one becomes "launcher-test-12-1".
    do {
      path_ = fs::temp_directory_path() /
              ("launcher-test-" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(counter_++));
    } while (!fs::create_directory(path_));
  }
  // Two TempFolder objects in one process never share a name, because the counter only grows.
  ~TempFolder() {
    // The error_code overload keeps a failed removal, such as a file still held open, from
    // throwing out of the destructor; the folder then stays, which the constructor's loop
    // tolerates.
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  const fs::path& path() const { return path_; }

 private:
  // The counter is shared by every TempFolder in the process and never reset, so each name is used
  // once per run.
  static inline int counter_ = 0;
  fs::path path_;
};

// Binary mode keeps CR and LF bytes as they are. A file that cannot be opened reads as an empty
// string, not an error.
std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Binary mode, and an existing file is truncated first, so the file holds exactly these bytes
// afterwards.
void write_file(const fs::path& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary);
  out << bytes;
}

// Holds a file open as a virus scanner or a backup tool does: reading, and
// sharing read, write and delete access.
class ScannerHold {
 public:
  // On failure handle_ is INVALID_HANDLE_VALUE, which operator bool reports as false; the tests
  // assert on that before relying on the hold.
  explicit ScannerHold(const fs::path& path)
      : handle_(CreateFileW(path.c_str(), GENERIC_READ,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr)) {}
  // Only a valid handle is closed. The hold lasts until the end of the enclosing scope, so the
  // launcher's writes happen while the file is open elsewhere.
  ~ScannerHold() {
    if (handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
  }
  explicit operator bool() const { return handle_ != INVALID_HANDLE_VALUE; }

 private:
  HANDLE handle_;
};

// FILE_ATTRIBUTE_NORMAL is valid only on its own, so clearing read-only this way also clears any
// other attributes. The call's result is not checked, so a missing file is passed over silently.
void set_read_only(const fs::path& path, bool on) {
  SetFileAttributesW(path.c_str(), on ? FILE_ATTRIBUTE_READONLY : FILE_ATTRIBUTE_NORMAL);
}

// A path whose attributes cannot be read, such as a missing file, counts as not read-only.
bool read_only(const fs::path& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY);
}

// The names are sorted so comparisons do not depend on enumeration order. Leftovers such as
// ".part" or moved-aside files would show up here as extra names.
std::vector<std::string> names_in(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(utf8_of(entry.path().filename()));
  std::sort(names.begin(), names.end());
  return names;
}

// Short-circuits: false as soon as the create, write or close step fails, so a failing close is
// reported too.
bool make_file_new(const fs::path& path, std::string_view bytes) {
  auto file = platform::OutputFile::create_new(path);
  return file && file->write(bytes) && file->close();
}

// The helper programs, args-recorder.exe among them, are looked for next to this test executable.
fs::path own_folder() {
  wchar_t buffer[MAX_PATH];
  GetModuleFileNameW(nullptr, buffer, MAX_PATH);
  return fs::path(buffer).parent_path();
}

}  // namespace

// The launcher's roaming folder must be an existing absolute folder, and the same one as the
// APPDATA environment variable.
TEST(WindowsKnownFolders, RoamingAppDataIsTheProfileFolder) {
  auto folder = platform::roaming_app_data();
  ASSERT_TRUE(folder) << folder.error().text();
  EXPECT_TRUE(folder->is_absolute());
  EXPECT_TRUE(fs::is_directory(*folder));
  // The same folder the system announces to every program.
  wchar_t appdata[MAX_PATH];
  // GetEnvironmentVariableW returns 0 when APPDATA is unset, which fails the test before the
  // comparison.
  ASSERT_GT(GetEnvironmentVariableW(L"APPDATA", appdata, MAX_PATH), 0u);
  EXPECT_EQ(fs::path(appdata), *folder);
}

TEST(WindowsDataProtection, RoundTripAndAlteredBlobRefused) {
  // The token ends in a two-byte UTF-8 sequence, so bytes above 0x7F must survive the round trip.
  const std::string token = "v2.session-token-\xC3\xA9";
  std::vector<std::uint8_t> data(token.begin(), token.end());
  auto blob = platform::protect_for_user(data, "com.example.test");
  ASSERT_TRUE(blob);
  // The blob must differ from the plaintext, which shows the data is not stored as it is.
  EXPECT_NE(*blob, data);
  auto back = platform::unprotect_for_user(*blob, "com.example.test");
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, data);

  auto altered = *blob;
  // Flipping one bit in the middle of the blob must make unprotecting fail with the system's
  // nonzero code, not return altered data.
  altered[altered.size() / 2] ^= 0x01;
  auto refused = platform::unprotect_for_user(altered, "com.example.test");
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().code, 0) << "the system's own error";
  // A blob cut to its first ten bytes, opened under another name, is refused as well.
  EXPECT_FALSE(
      platform::unprotect_for_user(std::vector<std::uint8_t>(blob->begin(), blob->begin() + 10), "x"));
}

// When no blob can be made as another user, the helper explains why in `why` and the test is
// skipped with that reason.
TEST(WindowsDataProtection, AnotherUsersBlobRefused) {
  const std::string token = "v2.session-token";
  const std::vector<std::uint8_t> data(token.begin(), token.end());
  std::string why;
  // The blob comes from another account, so this user's unprotect must refuse it with a system
  // error code.
  auto foreign = launcher::testing::protect_as_another_user(data, "com.example.test", why);
  if (!foreign) GTEST_SKIP() << why;
  auto refused = platform::unprotect_for_user(*foreign, "com.example.test");
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().code, 0);
}

// The expected form is the system's message followed by " (os error N)", with N in decimal: 2 for
// ERROR_FILE_NOT_FOUND and 5 for ERROR_ACCESS_DENIED.
TEST(WindowsOsError, SystemMessageThenCode) {
  const std::string text = platform::os_error_text(ERROR_FILE_NOT_FOUND);
  const std::string suffix = " (os error 2)";
  ASSERT_GT(text.size(), suffix.size());
  EXPECT_EQ(text.substr(text.size() - suffix.size()), suffix);
  // System messages end in CR LF, so this check requires the line break to be removed, and the
  // next one requires no leading space.
  EXPECT_EQ(text.find_first_of("\r\n"), std::string::npos) << text;
  EXPECT_NE(text[0], ' ');
  EXPECT_TRUE(platform::os_error_text(ERROR_ACCESS_DENIED).ends_with(" (os error 5)"));

  const platform::OsError error = platform::os_error(ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(error.code, ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(error.text(), text);
  // not_found covers both file-not-found and path-not-found, but not access denied.
  EXPECT_TRUE(error.not_found());
  EXPECT_TRUE(platform::os_error(ERROR_PATH_NOT_FOUND).not_found());
  EXPECT_FALSE(platform::os_error(ERROR_ACCESS_DENIED).not_found());
  // The last error is set immediately before last_os_error, so no other call can overwrite it in
  // between.
  SetLastError(ERROR_ACCESS_DENIED);
  EXPECT_EQ(platform::last_os_error().code, ERROR_ACCESS_DENIED);
}

TEST(WindowsFiles, NonAsciiNamesCrossAsUtf16) {
  TempFolder temp;
  // The name mixes two-, three- and four-byte UTF-8 sequences and a space; the four-byte character
  // becomes a surrogate pair in UTF-16.
  const std::string name =
      "t\xC3\xA9l\xC3\xA9"
      "charg\xC3\xA9 \xE2\x9C\x93 \xF0\x9F\x8E\xAE.txt";
  const fs::path file = temp.path() / u8path(name);
  ASSERT_TRUE(platform::write_private_file(file, "bytes"));
  // read_whole_file has two layers: the outer one carries an error, the inner one is empty when
  // there is no file. That is why there are two checks and a double dereference.
  auto read = platform::read_whole_file(file);
  ASSERT_TRUE(read);
  ASSERT_TRUE(*read);
  EXPECT_EQ(**read, "bytes");

  auto reader = platform::DirectoryReader::open(temp.path());
  ASSERT_TRUE(reader);
  std::vector<std::string> names;
  // next() yields an error, an empty value at the end of the listing, or an entry; the loop stops
  // at the empty value.
  while (true) {
    auto entry = reader->next();
    ASSERT_TRUE(entry);
    if (!*entry) break;
    EXPECT_EQ((*entry)->kind, platform::EntryKind::file);
    names.push_back(utf8_of((*entry)->name));
  }
  // Exactly one name is expected, so the reader must not list "." or "..".
  EXPECT_EQ(names, std::vector<std::string>{name});

  // A path whose parent folder is missing reads as "no file" rather than as an error.
  auto missing = platform::read_whole_file(temp.path() / "none" / "x");
  ASSERT_TRUE(missing);
  EXPECT_FALSE(*missing);
}

// rename_over must replace an existing target and leave nothing at the source name.
TEST(WindowsFiles, ReplaceOverAGameFile) {
  TempFolder temp;
  const fs::path game = temp.path() / "game.exe", download = temp.path() / "game.exe.download";
  write_file(game, "old build");
  write_file(download, "new build");
  ASSERT_TRUE(platform::rename_over(download, game));
  EXPECT_EQ(read_file(game), "new build");
  EXPECT_FALSE(fs::exists(download));

  // A missing source fails with code 2 in its text, and the existing target keeps its contents.
  auto failed = platform::rename_over(temp.path() / "gone", game);
  ASSERT_FALSE(failed);
  EXPECT_NE(failed.error().text().find(" (os error 2)"), std::string::npos) << failed.error().text();
  EXPECT_EQ(read_file(game), "new build");

  // The write-then-rename of a record replaces the old file in one move.
  const fs::path record = temp.path() / u8path(
                                            "r\xC3\xA9"
                                            "cord.json"),
                 part = temp.path() / "record.json.part";
  // The first call creates the record; the second must replace the existing record and leave no
  // temporary behind.
  ASSERT_TRUE(platform::write_then_rename(part, record, "first"));
  auto replaced = platform::write_then_rename(part, record, "second");
  ASSERT_TRUE(replaced);
  EXPECT_EQ(read_file(record), "second");
  EXPECT_FALSE(fs::exists(part));
  // With the temporary in a folder that does not exist, the failure is reported at the write step
  // as not found, and the record still holds "second".
  auto blocked = platform::write_then_rename(temp.path() / "none" / "part", record, "third");
  ASSERT_FALSE(blocked);
  EXPECT_EQ(blocked.error().step, platform::WriteThenRenameError::Step::write);
  EXPECT_TRUE(blocked.error().error.not_found());
  EXPECT_EQ(read_file(record), "second");
}

// A temporary file is made anew: a stale file or a hard link at its name is
// deleted, never truncated or written through.
TEST(WindowsFiles, TemporaryFilesAreMadeAnew) {
  TempFolder temp;
  // victim is the file that a hard link at the temporary name shares; it must read "precious"
  // after every round.
  const fs::path victim = temp.path() / "victim", target = temp.path() / "record.json",
                 part = temp.path() / "record.json.download";
  write_file(victim, "precious");
  // Each kind of leftover at the temporary name is tried with both writers: write_then_rename
  // (writer 0) and OutputFile::create_new (writer 1).
  for (bool hard_link : {false, true}) {
    SCOPED_TRACE(hard_link ? "a hard link of another file" : "a stale temporary");
    for (int writer = 0; writer < 2; ++writer) {
      // This removes the previous round's temporary. After writer 0 it is already gone, so the
      // deletion may fail harmlessly.
      DeleteFileW(part.c_str());
      // A hard link shares victim's data, so writing through it would change victim. The stale
      // text is longer than the new content, so a truncated file would show leftover bytes.
      if (hard_link)
        ASSERT_TRUE(CreateHardLinkW(part.c_str(), victim.c_str(), nullptr)) << GetLastError();
      else
        write_file(part, "stale and longer than what follows");
      if (writer == 0) {
        auto written = platform::write_then_rename(part, target, "new");
        ASSERT_TRUE(written) << written.error().error.text();
        EXPECT_EQ(read_file(target), "new");
        EXPECT_FALSE(fs::exists(part));
      } else {
        auto file = platform::OutputFile::create_new(part);
        ASSERT_TRUE(file) << file.error().text();
        ASSERT_TRUE(file->write("fresh"));
        ASSERT_TRUE(file->close());
        EXPECT_EQ(read_file(part), "fresh");
      }
      // This check runs after each round, so a write through the link is caught by the writer that
      // did it.
      EXPECT_EQ(read_file(victim), "precious");
    }
  }
  // A folder at the name is not deleted: the failure is the folder's.
  DeleteFileW(part.c_str());
  // The folder is not empty, so create_new must fail instead of removing it, and its contents
  // stay.
  fs::create_directories(part / "inside");
  EXPECT_FALSE(platform::OutputFile::create_new(part));
  EXPECT_TRUE(fs::exists(part / "inside"));
}

// A scanner holding the launcher's own file shuts it out of nothing.
TEST(WindowsFiles, OwnFilesAreWrittenWhileAScannerHoldsThem) {
  TempFolder temp;
  // ScannerHold shares read, write and delete access, so write_private_file must succeed while its
  // handle is open.
  const fs::path session = temp.path() / "launcher-session.json";
  write_file(session, "saved");
  {
    ScannerHold scanner(session);
    ASSERT_TRUE(scanner);
    // Emptying the file is tried first, then a full write, both while the hold is open.
    auto cleared = platform::write_private_file(session, "");
    ASSERT_TRUE(cleared) << cleared.error().text();
    EXPECT_EQ(read_file(session), "");
    auto saved = platform::write_private_file(session, "saved again");
    ASSERT_TRUE(saved) << saved.error().text();
  }
  // The last write remains after the hold is released.
  EXPECT_EQ(read_file(session), "saved again");
}

// A file the launcher deletes or replaces may be read-only; where it still
// cannot, the file keeps its attribute.
TEST(WindowsFiles, ReadOnlyFilesAreDeletedAndReplaced) {
  TempFolder temp;
  const fs::path file = temp.path() / "tqvr_data.sol", other = temp.path() / "new";
  // step reports whether the launcher call succeeded; a null `after` means the file must be gone
  // afterwards.
  struct Case {
    const char* what;
    std::function<bool()> step;
    const char* after;  // nullptr: gone
  };
  const Case cases[] = {
      {"deleted", [&] { return static_cast<bool>(platform::remove_file(file)); }, nullptr},
      {"written in place", [&] { return static_cast<bool>(platform::write_private_file(file, "new")); },
       "new"},
      {"renamed over",
       [&] {
         // other is written fresh in each round that uses it and removed at the end of every
         // round.
         write_file(other, "new");
         return static_cast<bool>(platform::rename_over(other, file));
       },
       "new"},
      {"replaced through a temporary",
       [&] { return static_cast<bool>(platform::write_then_rename(other, file, "new")); }, "new"},
      {"made anew", [&] { return make_file_new(file, "new"); }, "new"},
  };
  // Each case starts from a read-only file holding "old". The attribute is cleared afterwards so
  // the next write_file and the TempFolder cleanup can work.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    write_file(file, "old");
    set_read_only(file, true);
    ASSERT_TRUE(c.step());
    if (c.after) {
      EXPECT_EQ(read_file(file), c.after);
    } else {
      EXPECT_FALSE(fs::exists(file));
    }
    set_read_only(file, false);
    // fs::remove returns false without throwing when other is already gone, for example after a
    // rename over file.
    fs::remove(other);
  }

  // While the file is held open, removal must fail, and the file must keep both its contents and
  // its read-only attribute.
  write_file(file, "held");
  set_read_only(file, true);
  {
    launcher::testing::HeldOpenFile game(file);
    EXPECT_FALSE(platform::remove_file(file));
  }
  EXPECT_EQ(read_file(file), "held");
  EXPECT_TRUE(read_only(file));
  // The attribute is cleared so that TempFolder can remove the file.
  set_read_only(file, false);
}

// A stale temporary that another program holds open, sharing delete, is
// moved out of the way: the new file is made at once, and the stale one is
// gone when the program lets go.
TEST(WindowsFiles, HeldStaleTemporariesAreMovedAside) {
  TempFolder temp;
  const fs::path part = temp.path() / "game.exe.download", record = temp.path() / "installed-release.json",
                 record_part = temp.path() / "installed-release.json.download";
  // Both a writable and a read-only stale temporary are tried, each held by a scanner that shares
  // delete access.
  for (bool stale_read_only : {false, true}) {
    SCOPED_TRACE(stale_read_only ? "read-only" : "writable");
    write_file(part, "stale");
    write_file(record_part, "stale");
    set_read_only(part, stale_read_only);
    set_read_only(record_part, stale_read_only);
    {
      ScannerHold scanner(part), record_scanner(record_part);
      ASSERT_TRUE(scanner && record_scanner);
      // The new file must be made even though the stale one at the same name is still open.
      EXPECT_TRUE(make_file_new(part, "fresh"));
      EXPECT_EQ(read_file(part), "fresh");
      auto written = platform::write_then_rename(record_part, record, "record");
      ASSERT_TRUE(written) << written.error().error.text();
      EXPECT_EQ(read_file(record), "record");
    }
    // After both holds are released, only the two final names remain: the moved-aside stale files
    // are gone, and record_part has been renamed to the record.
    EXPECT_EQ(names_in(temp.path()),
              (std::vector<std::string>{"game.exe.download", "installed-release.json"}));
    // The fresh part is removed so the next round's write_file starts from a plain stale file.
    fs::remove(part);
  }
}

// Paths past the system's limit reach every file call in the extended form.
TEST(WindowsFiles, LongPathsTakeTheExtendedForm) {
  // "C:\" is 3 characters, each of the six levels adds 51, and "file.txt" adds 8, for 317
  // characters, more than MAX_PATH (260).
  const std::wstring name(50, L'n');
  std::wstring long_path = L"C:\\";
  for (int i = 0; i < 6; ++i) long_path += name + L"\\";
  long_path += L"file.txt";
  std::wstring slashed = long_path;
  std::replace(slashed.begin(), slashed.end(), L'\\', L'/');
  // substr(2) drops "C:", so the UNC form is \\server\share followed by the same folders.
  const std::wstring unc = L"\\\\server\\share" + long_path.substr(2);
  struct Case {
    std::wstring given, taken;
  };
  const Case cases[] = {
      {L"C:\\short\\file.txt", L"C:\\short\\file.txt"},
      {long_path, L"\\\\?\\" + long_path},
      {slashed, L"\\\\?\\" + long_path},
      {L"C:\\" + name + L"\\..\\" + long_path.substr(3), L"\\\\?\\" + long_path},
      {unc, L"\\\\?\\UNC\\server\\share" + long_path.substr(2)},
      {L"\\\\?\\" + long_path, L"\\\\?\\" + long_path},
  };
  // narrow(c.given) puts the failing input into the failure message.
  for (const Case& c : cases)
    EXPECT_EQ(platform::extended_path(c.given), c.taken) << platform::narrow(c.given);

  TempFolder temp;
  fs::path deep = temp.path();
  for (int i = 0; i < 6; ++i) deep /= name;
  // The temp folder plus six levels of 51 characters each must exceed MAX_PATH, or the file calls
  // below would not reach the extended form.
  ASSERT_GT(deep.native().size(), std::size_t{MAX_PATH});
  ASSERT_TRUE(platform::create_folders(deep));
  EXPECT_EQ(platform::path_kind(deep), platform::PathKind::folder);
  ASSERT_TRUE(platform::write_then_rename(deep / "record.json.download", deep / "record.json", "record"));
  ASSERT_TRUE(make_file_new(deep / "game.exe.download", "game"));
  ASSERT_TRUE(platform::rename_over(deep / "game.exe.download", deep / "game.exe"));
  ASSERT_TRUE(platform::copy_file_new(deep / "game.exe", deep / "copy.exe"));
  ASSERT_TRUE(platform::write_private_file(deep / "launcher-session.json", "session"));
  auto read = platform::read_whole_file(deep / "record.json");
  ASSERT_TRUE(read && *read);
  EXPECT_EQ(**read, "record");
  auto reader = platform::DirectoryReader::open(deep);
  ASSERT_TRUE(reader);
  std::vector<std::string> names;
  while (true) {
    auto entry = reader->next();
    ASSERT_TRUE(entry);
    if (!*entry) break;
    names.push_back(utf8_of((*entry)->name));
  }
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names,
            (std::vector<std::string>{"copy.exe", "game.exe", "launcher-session.json", "record.json"}));
  // remove_file and name_taken are checked on a long path as well.
  EXPECT_TRUE(platform::remove_file(deep / "copy.exe"));
  EXPECT_FALSE(platform::name_taken(deep / "copy.exe"));

  // Starting a program takes no such path: the failure says so.
  ASSERT_TRUE(platform::copy_file_new(own_folder() / "args-recorder.exe", deep / "args-recorder.exe"));
  // Both a program whose own path is too long and a short program given a too-long working folder
  // must fail with too_long, even though the copied program exists.
  for (const platform::ProcessStart& start :
       {platform::ProcessStart{.program = deep / "args-recorder.exe"},
        platform::ProcessStart{.program = own_folder() / "args-recorder.exe", .working_folder = deep}}) {
    auto started = platform::start_process(start);
    ASSERT_FALSE(started);
    EXPECT_TRUE(started.error().too_long()) << started.error().text();
  }
}

// Below a file nothing can exist: reading finds no file, as a missing one.
TEST(WindowsFiles, ReadingBelowAFileFindsNothing) {
  // "plain" is a file, so paths one and two levels below it cannot exist.
  TempFolder temp;
  write_file(temp.path() / "plain", "x");
  for (const fs::path& path : {temp.path() / "plain" / "record.json", temp.path() / "plain" / "a" / "b"}) {
    auto read = platform::read_whole_file(path);
    ASSERT_TRUE(read) << read.error().text();
    // The result is a success with no file, the same as for a missing path.
    EXPECT_FALSE(*read);
  }
}

TEST(WindowsDirectory, CopyNeverOverwritesAndFoldersAreMade) {
  TempFolder temp;
  // Forward slashes in the UTF-8 text are separators on Windows, so this is three nested folders,
  // one with a non-ASCII name.
  const fs::path deep = temp.path() / u8path("a/\xC3\xA9/c");
  ASSERT_TRUE(platform::create_folders(deep));
  ASSERT_TRUE(platform::create_folders(deep));  // an existing folder is fine
  EXPECT_EQ(platform::path_kind(deep), platform::PathKind::folder);

  write_file(deep / "from", "source");
  write_file(deep / "to", "kept");
  // copy_file_new must fail when the target exists and leave the target's contents untouched.
  EXPECT_FALSE(platform::copy_file_new(deep / "from", deep / "to"));
  EXPECT_EQ(read_file(deep / "to"), "kept");
  ASSERT_TRUE(platform::copy_file_new(deep / "from", deep / "new"));
  EXPECT_EQ(read_file(deep / "new"), "source");
  EXPECT_EQ(platform::path_kind(deep / "new"), platform::PathKind::file);
  EXPECT_EQ(platform::path_kind(deep / "none"), platform::PathKind::missing);
  EXPECT_TRUE(platform::name_taken(deep / "new"));
  ASSERT_TRUE(platform::remove_file(deep / "new"));
  EXPECT_FALSE(platform::name_taken(deep / "new"));
}

// Only a reparse point that names another object (its tag's name-surrogate
// bit) is a link; the others are what their attributes say.
TEST(WindowsDirectory, ReparseTagsTellLinks) {
  // FILE_ATTRIBUTE_ARCHIVE serves as an ordinary file's attribute set: it has no directory bit.
  constexpr DWORD file = FILE_ATTRIBUTE_ARCHIVE, folder = FILE_ATTRIBUTE_DIRECTORY,
                  reparse = FILE_ATTRIBUTE_REPARSE_POINT;
  struct Case {
    DWORD attributes, tag;
    platform::EntryKind kind;
  };
  const Case cases[] = {
      {folder | reparse, IO_REPARSE_TAG_SYMLINK, platform::EntryKind::link},
      {folder | reparse, IO_REPARSE_TAG_MOUNT_POINT, platform::EntryKind::link},  // a junction
      {file | reparse, IO_REPARSE_TAG_SYMLINK, platform::EntryKind::link},
      {file | reparse, 0, platform::EntryKind::link},               // no tag given: never followed
      {file | reparse, 0x9000001A, platform::EntryKind::file},      // a cloud-file placeholder
      {folder | reparse, 0x9000601A, platform::EntryKind::folder},  // a cloud-file folder
      {file | reparse, 0x80000013, platform::EntryKind::file},      // a deduplicated file
      {folder, 0, platform::EntryKind::folder},
      {file, IO_REPARSE_TAG_SYMLINK, platform::EntryKind::file},  // the tag counts on a reparse point only
  };
  // Hex output makes a failure show the attributes and the tag in the same form as the constants.
  for (const Case& c : cases)
    EXPECT_EQ(platform::entry_kind(c.attributes, c.tag), c.kind) << std::hex << c.attributes << " " << c.tag;
}

TEST(WindowsDirectory, LinksAreListedAsLinks) {
  TempFolder temp;
  fs::create_directories(temp.path() / "target");
  fs::create_directories(temp.path() / "plain");
  // When the link cannot be made, failure() holds the reason and the test is skipped with it.
  launcher::testing::FolderLink link(temp.path() / "target", temp.path() / "link");
  if (link.failure()) GTEST_SKIP() << *link.failure();
  auto reader = platform::DirectoryReader::open(temp.path());
  ASSERT_TRUE(reader);
  // Keying by name makes the check independent of listing order; "link" must be reported as a
  // link, not as the folder it points to.
  std::map<std::string, platform::EntryKind> kinds;
  while (true) {
    auto entry = reader->next();
    ASSERT_TRUE(entry);
    if (!*entry) break;
    kinds[utf8_of((*entry)->name)] = (*entry)->kind;
  }
  EXPECT_EQ(kinds, (std::map<std::string, platform::EntryKind>{{"link", platform::EntryKind::link},
                                                               {"plain", platform::EntryKind::folder},
                                                               {"target", platform::EntryKind::folder}}));
}

TEST(WindowsDirectory, ReparsePointsThatAreNoLinksAreListedByTheirAttributes) {
  TempFolder temp;
  const fs::path placeholder = temp.path() / "placeholder";
  write_file(placeholder, "x");
  // FILE_FLAG_OPEN_REPARSE_POINT opens the file itself; writing a reparse point needs a write
  // handle to it.
  HANDLE h = CreateFileW(placeholder.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                         FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  // A tag of no vendor's, without the name-surrogate bit, with its GUID.
  REPARSE_GUID_DATA_BUFFER data{};
  data.ReparseTag = 0x00004321;
  data.ReparseDataLength = 0;
  data.ReparseGuid = {0x6e1b8c2a, 0x41d3, 0x4c8e, {0x9a, 0x57, 0x31, 0x0f, 0x2b, 0x8d, 0x64, 0x19}};
  DWORD returned = 0;
  // Only the header size is passed, because ReparseDataLength is 0 and the buffer carries no data
  // after the GUID.
  const BOOL made = DeviceIoControl(h, FSCTL_SET_REPARSE_POINT, &data, REPARSE_GUID_DATA_BUFFER_HEADER_SIZE,
                                    nullptr, 0, &returned, nullptr);
  // The error is read right after the call, before CloseHandle can change it.
  const DWORD error = GetLastError();
  CloseHandle(h);
  // Only the two "not supported" errors lead to a skip; any other failure fails the test at the
  // assertion below.
  if (!made && (error == ERROR_NOT_SUPPORTED || error == ERROR_INVALID_FUNCTION))
    GTEST_SKIP()
        << "Wine sets no reparse point of its own and lists none with its tag (only a host's link to a "
           "folder, tag 0): a placeholder cannot be made here, and the tag's reading is shown by "
           "ReparseTagsTellLinks";
  ASSERT_TRUE(made) << error;
  auto reader = platform::DirectoryReader::open(temp.path());
  ASSERT_TRUE(reader);
  // The folder holds only the placeholder, so the first entry is that file.
  auto entry = reader->next();
  ASSERT_TRUE(entry && *entry);
  EXPECT_EQ((*entry)->kind, platform::EntryKind::file);
}

TEST(WindowsFiles, OwnerOnlyAccess) {
  // The skip is unconditional; this test asserts nothing.
  GTEST_SKIP() << "Wine keeps no access control lists: owner-only access cannot be shown here";
}

// The program gets every argument back exactly as given, by the C runtime's
// parsing of the command line the seam built, in the given working folder.
TEST(WindowsProcess, ArgumentsQuotedAndWorkingFolderSet) {
  TempFolder temp;
  // The working folder's name has a space and a non-ASCII letter, so its UTF-16 conversion is
  // exercised too.
  const fs::path work = temp.path() / u8path("work folder \xC3\xA9");
  fs::create_directories(work);
  const fs::path record = temp.path() / "args.txt";
  // These cover command-line quoting: an empty argument, a tab, embedded and surrounding quotes,
  // trailing backslashes that must be doubled before a closing quote, backslashes before a quote,
  // a UNC path ending in a backslash, non-ASCII text, and "%PATH%", which must arrive unexpanded.
  const std::vector<std::string> arguments = {"plain",
                                              "two words",
                                              "",
                                              "tab\there",
                                              "quote\"inside",
                                              "\"quoted\"",
                                              "trail\\",
                                              "trail space\\ x\\",
                                              "back\\\\\"slash",
                                              "\\\\server\\share\\",
                                              "\xC3\xBCn\xC3\xAF \xE2\x9C\x93",
                                              "%PATH%"};
  platform::ProcessStart start;
  start.program = "args-recorder.exe";  // found in the launcher's own folder
  start.lookup = standard_lookup();
  // The record path comes first, because args-recorder takes its first argument as the file to
  // write; the arguments under test follow.
  start.arguments.push_back(utf8_of(record));
  start.arguments.insert(start.arguments.end(), arguments.begin(), arguments.end());
  start.working_folder = work;
  auto started = platform::start_process(start);
  ASSERT_TRUE(started) << started.error().text();

  // Never waited for: the record appears when the program is done.
  auto got = launcher::testing::wait_for_record(record);
  ASSERT_FALSE(got.empty()) << "the program left no record";
  // The first field is the recorder's current folder, which must be the given working folder.
  EXPECT_EQ(u8path(got.front()), work);
  // The rest must equal the given arguments one for one, so a missing or extra argument also
  // fails.
  EXPECT_EQ(std::vector<std::string>(got.begin() + 1, got.end()), arguments);
}

// The lookup must find the test's own folder for args-recorder.exe and the system folder for
// rundll32.exe. An unknown name is not found, and starting it fails as well.
TEST(WindowsProcess, LookupOrderAndMissingProgram) {
  const auto lookup = standard_lookup();
  auto own = platform::find_program("args-recorder.exe", lookup);
  ASSERT_TRUE(own);
  EXPECT_EQ(own->parent_path(), own_folder());
  auto system = platform::find_program("rundll32.exe", lookup);
  ASSERT_TRUE(system);
  wchar_t folder[MAX_PATH];
  GetSystemDirectoryW(folder, MAX_PATH);
  EXPECT_EQ(system->parent_path(), fs::path(folder));
  EXPECT_TRUE(platform::find_program("explorer.exe", lookup));
  EXPECT_FALSE(platform::find_program("no-such-program.exe", lookup));
  EXPECT_FALSE(platform::start_process({.program = "no-such-program.exe", .lookup = lookup}));
}

namespace {

// The fields of the record args-recorder leaves, after its current folder.
std::vector<std::string> recorded_arguments(const fs::path& record) {
  // The current folder, the record's first field, is dropped. With no record the result is empty.
  auto got = launcher::testing::wait_for_record(record);
  if (!got.empty()) got.erase(got.begin());
  return got;
}

}  // namespace

// The system's programs are reached through the process seam: stand-ins of
// rundll32.exe and explorer.exe in the only folder looked in record what
// they were given.
TEST(WindowsOpen, UrlAndFolderGoToTheSystemPrograms) {
  TempFolder temp;
  // Copies of the recorder under the system programs' names sit in the temp folder. With an empty
  // search path, that folder is the only place the lookup can find them.
  fs::copy_file(own_folder() / "args-recorder.exe", temp.path() / "rundll32.exe");
  fs::copy_file(own_folder() / "args-recorder.exe", temp.path() / "explorer.exe");
  const platform::ProgramLookup lookup{.folders = {temp.path()}, .search_path = ""};

  // rundll32's first argument names the handler; the recorder takes it as its
  // record file, which lands in the launcher's own current folder.
  const fs::path before = fs::current_path();
  // rundll32's first argument is a relative name, so the record lands in the current folder the
  // recorder inherits. The folder is restored right after so later code does not run in the temp
  // folder.
  fs::current_path(temp.path());
  // The URL's '?', '&' and "%20" must reach the program unchanged as a single argument.
  const std::string url = "https://example.com/a?b=c&d=%20e";
  auto opened = platform::open_url(url, lookup);
  fs::current_path(before);
  EXPECT_TRUE(opened) << opened.error().text();
  // After the handler name, the URL must be the only argument.
  EXPECT_EQ(recorded_arguments(temp.path() / "url.dll,FileProtocolHandler"), std::vector<std::string>{url});

  // explorer.exe gets the folder alone; here the recorder writes its record there.
  const fs::path shown = temp.path() / u8path("game files \xC3\xA9");
  // shown does not exist as a folder. The recorder uses it as its record path and writes a file
  // there, which is why the record has no further arguments and the path is then a regular file.
  auto folder = platform::show_folder(shown, lookup);
  ASSERT_TRUE(folder) << folder.error().text();
  EXPECT_TRUE(recorded_arguments(shown).empty());
  EXPECT_TRUE(fs::is_regular_file(shown));

  // No explorer.exe along the lookup: the file manager itself was not found.
  auto nowhere = platform::show_folder(temp.path(), platform::ProgramLookup{});
  ASSERT_FALSE(nowhere);
  // The error carries no system error; the failure is only that the program was not found.
  EXPECT_FALSE(nowhere.error().error);
  EXPECT_EQ(nowhere.error().text(), "program not found");
}

TEST(WindowsFileUrl, FromARealPath) {
  TempFolder temp;
  const fs::path file = temp.path() / u8path("game files \xC3\xA9") / "client.bin";
  fs::create_directories(file.parent_path());
  write_file(file, "x");
  // canonical gives the full path with its drive letter, which the file URL is built from.
  auto url = release::file_url(fs::canonical(file));
  ASSERT_TRUE(url);
  // "file:///C:/..." with the space and the non-ASCII letter percent-encoded.
  EXPECT_EQ(url->rfind("file:///", 0), 0u) << *url;
  EXPECT_EQ(url->substr(9, 1), ":") << *url;
  EXPECT_NE(url->find("/game%20files%20%C3%A9/client.bin"), std::string::npos) << *url;
}
