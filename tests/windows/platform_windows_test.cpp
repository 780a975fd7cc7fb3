// The platform seams where Windows differs from the POSIX stand-ins, run
// under Wine. What Wine cannot show is skipped with the reason.
#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/data_protection.hpp"
#include "platform/directory.hpp"
#include "platform/files.hpp"
#include "platform/known_folders.hpp"
#include "platform/open.hpp"
#include "platform/os_error.hpp"
#include "platform/process.hpp"
#include "release/file_url.hpp"
#include "windows/recorder.hpp"

namespace fs = std::filesystem;
using namespace launcher;

namespace {

// The launcher's lookup as its start-up makes it, with this process's PATH.
platform::ProgramLookup standard_lookup() {
  const char* path = std::getenv("PATH");
  return platform::ProgramLookup::standard(path ? path : "");
}

fs::path u8path(std::string_view utf8) { return fs::path(std::u8string(utf8.begin(), utf8.end())); }

std::string utf8_of(const fs::path& path) {
  auto s = path.u8string();
  return std::string(s.begin(), s.end());
}

class TempFolder {
 public:
  // Wine reuses process ids, and a folder whose program was still running at
  // its end stays behind: the first name not taken is this one's.
  TempFolder() {
    do {
      path_ = fs::temp_directory_path() / ("launcher-test-" + std::to_string(GetCurrentProcessId()) + "-" +
                                           std::to_string(counter_++));
    } while (!fs::create_directory(path_));
  }
  ~TempFolder() {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  const fs::path& path() const { return path_; }

 private:
  static inline int counter_ = 0;
  fs::path path_;
};

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void write_file(const fs::path& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary);
  out << bytes;
}

fs::path own_folder() {
  wchar_t buffer[MAX_PATH];
  GetModuleFileNameW(nullptr, buffer, MAX_PATH);
  return fs::path(buffer).parent_path();
}

}  // namespace

TEST(WindowsKnownFolders, RoamingAppDataIsTheProfileFolder) {
  auto folder = platform::roaming_app_data();
  ASSERT_TRUE(folder) << folder.error().text();
  EXPECT_TRUE(folder->is_absolute());
  EXPECT_TRUE(fs::is_directory(*folder));
  // The same folder the system announces to every program.
  wchar_t appdata[MAX_PATH];
  ASSERT_GT(GetEnvironmentVariableW(L"APPDATA", appdata, MAX_PATH), 0u);
  EXPECT_EQ(fs::path(appdata), *folder);
}

TEST(WindowsDataProtection, RoundTripAndAlteredBlobRefused) {
  const std::string token = "v2.session-token-\xC3\xA9";
  std::vector<std::uint8_t> data(token.begin(), token.end());
  auto blob = platform::protect_for_user(data, "com.example.test");
  ASSERT_TRUE(blob);
  EXPECT_NE(*blob, data);
  auto back = platform::unprotect_for_user(*blob, "com.example.test");
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, data);

  auto altered = *blob;
  altered[altered.size() / 2] ^= 0x01;
  auto refused = platform::unprotect_for_user(altered, "com.example.test");
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().code, 0) << "the system's own error";
  EXPECT_FALSE(platform::unprotect_for_user(std::vector<std::uint8_t>(blob->begin(), blob->begin() + 10), "x"));
}

TEST(WindowsDataProtection, AnotherUsersBlobRefused) {
  GTEST_SKIP() << "Wine protects with one fixed key in every prefix: another user's blob cannot be made here";
}

TEST(WindowsOsError, SystemMessageThenCode) {
  const std::string text = platform::os_error_text(ERROR_FILE_NOT_FOUND);
  const std::string suffix = " (os error 2)";
  ASSERT_GT(text.size(), suffix.size());
  EXPECT_EQ(text.substr(text.size() - suffix.size()), suffix);
  EXPECT_EQ(text.find_first_of("\r\n"), std::string::npos) << text;
  EXPECT_NE(text[0], ' ');
  EXPECT_TRUE(platform::os_error_text(ERROR_ACCESS_DENIED).ends_with(" (os error 5)"));

  const platform::OsError error = platform::os_error(ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(error.code, ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(error.text(), text);
  EXPECT_TRUE(error.not_found());
  EXPECT_TRUE(platform::os_error(ERROR_PATH_NOT_FOUND).not_found());
  EXPECT_FALSE(platform::os_error(ERROR_ACCESS_DENIED).not_found());
  SetLastError(ERROR_ACCESS_DENIED);
  EXPECT_EQ(platform::last_os_error().code, ERROR_ACCESS_DENIED);
}

TEST(WindowsFiles, NonAsciiNamesCrossAsUtf16) {
  TempFolder temp;
  const std::string name = "t\xC3\xA9l\xC3\xA9" "charg\xC3\xA9 \xE2\x9C\x93 \xF0\x9F\x8E\xAE.txt";
  const fs::path file = temp.path() / u8path(name);
  ASSERT_TRUE(platform::write_private_file(file, "bytes"));
  auto read = platform::read_whole_file(file);
  ASSERT_TRUE(read);
  ASSERT_TRUE(*read);
  EXPECT_EQ(**read, "bytes");

  auto reader = platform::DirectoryReader::open(temp.path());
  ASSERT_TRUE(reader);
  std::vector<std::string> names;
  while (true) {
    auto entry = reader->next();
    ASSERT_TRUE(entry);
    if (!*entry) break;
    EXPECT_EQ((*entry)->kind, platform::EntryKind::file);
    names.push_back(utf8_of((*entry)->name));
  }
  EXPECT_EQ(names, std::vector<std::string>{name});

  auto missing = platform::read_whole_file(temp.path() / "none" / "x");
  ASSERT_TRUE(missing);
  EXPECT_FALSE(*missing);
}

TEST(WindowsFiles, ReplaceOverAGameFile) {
  TempFolder temp;
  const fs::path game = temp.path() / "game.exe", download = temp.path() / "game.exe.download";
  write_file(game, "old build");
  write_file(download, "new build");
  ASSERT_TRUE(platform::rename_over(download, game));
  EXPECT_EQ(read_file(game), "new build");
  EXPECT_FALSE(fs::exists(download));

  auto failed = platform::rename_over(temp.path() / "gone", game);
  ASSERT_FALSE(failed);
  EXPECT_NE(failed.error().text().find(" (os error 2)"), std::string::npos) << failed.error().text();
  EXPECT_EQ(read_file(game), "new build");

  // The write-then-rename of a record replaces the old file in one move.
  const fs::path record = temp.path() / u8path("r\xC3\xA9cord.json"), part = temp.path() / "record.json.part";
  ASSERT_TRUE(platform::write_then_rename(part, record, "first"));
  auto replaced = platform::write_then_rename(part, record, "second");
  ASSERT_TRUE(replaced);
  EXPECT_EQ(read_file(record), "second");
  EXPECT_FALSE(fs::exists(part));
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
  const fs::path victim = temp.path() / "victim", target = temp.path() / "record.json",
                 part = temp.path() / "record.json.download";
  write_file(victim, "precious");
  for (bool hard_link : {false, true}) {
    SCOPED_TRACE(hard_link ? "a hard link of another file" : "a stale temporary");
    for (int writer = 0; writer < 2; ++writer) {
      DeleteFileW(part.c_str());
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
      EXPECT_EQ(read_file(victim), "precious");
    }
  }
  // A folder at the name is not deleted: the failure is the folder's.
  DeleteFileW(part.c_str());
  fs::create_directories(part / "inside");
  EXPECT_FALSE(platform::OutputFile::create_new(part));
  EXPECT_TRUE(fs::exists(part / "inside"));
}

// Below a file nothing can exist: reading finds no file, as a missing one.
TEST(WindowsFiles, ReadingBelowAFileFindsNothing) {
  TempFolder temp;
  write_file(temp.path() / "plain", "x");
  for (const fs::path& path : {temp.path() / "plain" / "record.json", temp.path() / "plain" / "a" / "b"}) {
    auto read = platform::read_whole_file(path);
    ASSERT_TRUE(read) << read.error().text();
    EXPECT_FALSE(*read);
  }
}

TEST(WindowsDirectory, CopyNeverOverwritesAndFoldersAreMade) {
  TempFolder temp;
  const fs::path deep = temp.path() / u8path("a/\xC3\xA9/c");
  ASSERT_TRUE(platform::create_folders(deep));
  ASSERT_TRUE(platform::create_folders(deep));  // an existing folder is fine
  EXPECT_EQ(platform::path_kind(deep), platform::PathKind::folder);

  write_file(deep / "from", "source");
  write_file(deep / "to", "kept");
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

TEST(WindowsDirectory, ReparsePointsSkipped) {
  GTEST_SKIP() << "Wine creates no symbolic links or junctions: a reparse point cannot be made here";
}

TEST(WindowsFiles, OwnerOnlyAccess) {
  GTEST_SKIP() << "Wine keeps no access control lists: owner-only access cannot be shown here";
}

// The program gets every argument back exactly as given, by the C runtime's
// parsing of the command line the seam built, in the given working folder.
TEST(WindowsProcess, ArgumentsQuotedAndWorkingFolderSet) {
  TempFolder temp;
  const fs::path work = temp.path() / u8path("work folder \xC3\xA9");
  fs::create_directories(work);
  const fs::path record = temp.path() / "args.txt";
  const std::vector<std::string> arguments = {
      "plain",      "two words", "",          "tab\there",        "quote\"inside", "\"quoted\"",
      "trail\\",    "trail space\\ x\\", "back\\\\\"slash", "\\\\server\\share\\", "\xC3\xBCn\xC3\xAF \xE2\x9C\x93",
      "%PATH%"};
  platform::ProcessStart start;
  start.program = "args-recorder.exe";  // found in the launcher's own folder
  start.lookup = standard_lookup();
  start.arguments.push_back(utf8_of(record));
  start.arguments.insert(start.arguments.end(), arguments.begin(), arguments.end());
  start.working_folder = work;
  auto started = platform::start_process(start);
  ASSERT_TRUE(started) << started.error().text();

  // Never waited for: the record appears when the program is done.
  auto got = launcher::testing::wait_for_record(record);
  ASSERT_FALSE(got.empty()) << "the program left no record";
  EXPECT_EQ(u8path(got.front()), work);
  EXPECT_EQ(std::vector<std::string>(got.begin() + 1, got.end()), arguments);
}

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
  fs::copy_file(own_folder() / "args-recorder.exe", temp.path() / "rundll32.exe");
  fs::copy_file(own_folder() / "args-recorder.exe", temp.path() / "explorer.exe");
  const platform::ProgramLookup lookup{.folders = {temp.path()}, .search_path = ""};

  // rundll32's first argument names the handler; the recorder takes it as its
  // record file, which lands in the launcher's own current folder.
  const fs::path before = fs::current_path();
  fs::current_path(temp.path());
  const std::string url = "https://example.com/a?b=c&d=%20e";
  auto opened = platform::open_url(url, lookup);
  fs::current_path(before);
  EXPECT_TRUE(opened) << opened.error().text();
  EXPECT_EQ(recorded_arguments(temp.path() / "url.dll,FileProtocolHandler"), std::vector<std::string>{url});

  // explorer.exe gets the folder alone; here the recorder writes its record there.
  const fs::path shown = temp.path() / u8path("game files \xC3\xA9");
  auto folder = platform::show_folder(shown, lookup);
  ASSERT_TRUE(folder) << folder.error().text();
  EXPECT_TRUE(recorded_arguments(shown).empty());
  EXPECT_TRUE(fs::is_regular_file(shown));

  // No explorer.exe along the lookup: the file manager itself was not found.
  auto nowhere = platform::show_folder(temp.path(), platform::ProgramLookup{});
  ASSERT_FALSE(nowhere);
  EXPECT_FALSE(nowhere.error().error);
  EXPECT_EQ(nowhere.error().text(), "program not found");
}

TEST(WindowsFileUrl, FromARealPath) {
  TempFolder temp;
  const fs::path file = temp.path() / u8path("game files \xC3\xA9") / "client.bin";
  fs::create_directories(file.parent_path());
  write_file(file, "x");
  auto url = release::file_url(fs::canonical(file));
  ASSERT_TRUE(url);
  // "file:///C:/..." with the space and the non-ASCII letter percent-encoded.
  EXPECT_EQ(url->rfind("file:///", 0), 0u) << *url;
  EXPECT_EQ(url->substr(9, 1), ":") << *url;
  EXPECT_NE(url->find("/game%20files%20%C3%A9/client.bin"), std::string::npos) << *url;
}
