// What a program the launcher starts on Windows receives: its command line
// and its handles, as handle-reporter sees them from the inside.
#include <winsock2.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/open.hpp"
#include "platform/process.hpp"
#include "support/temp_home.hpp"
#include "windows/recorder.hpp"

namespace fs = std::filesystem;
using namespace launcher;

namespace {

fs::path own_folder() {
  wchar_t buffer[MAX_PATH];
  GetModuleFileNameW(nullptr, buffer, MAX_PATH);
  return fs::path(buffer).parent_path();
}

std::string utf8_of(const fs::path& path) {
  auto s = path.u8string();
  return std::string(s.begin(), s.end());
}

std::string decimal(HANDLE handle) { return std::to_string(reinterpret_cast<std::uintptr_t>(handle)); }

class TempFolder {
 public:
  // Wine reuses process ids: the first name not taken is this one's.
  TempFolder() {
    static int counter = 0;
    do {
      path_ = fs::temp_directory_path() /
              ("launcher-process-" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(counter++));
    } while (!fs::create_directory(path_));
  }
  ~TempFolder() {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// A file opened for reading and writing, holding `content`.
HANDLE open_file(const fs::path& path, std::string_view content, bool inheritable) {
  SECURITY_ATTRIBUTES security{sizeof security, nullptr, inheritable};
  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                            &security, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  DWORD written = 0;
  if (file != INVALID_HANDLE_VALUE)
    WriteFile(file, content.data(), static_cast<DWORD>(content.size()), &written, nullptr);
  return file;
}

bool inheritable(HANDLE handle) {
  DWORD flags = 0;
  return GetHandleInformation(handle, &flags) && (flags & HANDLE_FLAG_INHERIT);
}

// The standard handles of this process, set for as long as it lives.
class StandardHandles {
 public:
  StandardHandles(HANDLE input, HANDLE output, HANDLE error)
      : old_{GetStdHandle(STD_INPUT_HANDLE), GetStdHandle(STD_OUTPUT_HANDLE),
             GetStdHandle(STD_ERROR_HANDLE)} {
    SetStdHandle(STD_INPUT_HANDLE, input);
    SetStdHandle(STD_OUTPUT_HANDLE, output);
    SetStdHandle(STD_ERROR_HANDLE, error);
  }
  ~StandardHandles() {
    SetStdHandle(STD_INPUT_HANDLE, old_[0]);
    SetStdHandle(STD_OUTPUT_HANDLE, old_[1]);
    SetStdHandle(STD_ERROR_HANDLE, old_[2]);
  }

 private:
  HANDLE old_[3];
};

}  // namespace

// The program gets the launcher's standard handles (one of them passed under
// two names) and none of its other inheritable handles: no open file, no socket.
TEST(WindowsProcess, OnlyTheStandardHandlesAreInherited) {
  TempFolder temp;
  HANDLE input = open_file(temp.path() / "input", "standard input", true);
  HANDLE output = open_file(temp.path() / "output", "standard output", true);
  HANDLE secret = open_file(temp.path() / "secret", "not for children", true);
  ASSERT_NE(input, INVALID_HANDLE_VALUE);
  ASSERT_NE(output, INVALID_HANDLE_VALUE);
  ASSERT_NE(secret, INVALID_HANDLE_VALUE);
  WSADATA wsa;
  ASSERT_EQ(WSAStartup(MAKEWORD(2, 2), &wsa), 0);
  const SOCKET sock = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  ASSERT_NE(sock, INVALID_SOCKET);
  const HANDLE socket_handle = reinterpret_cast<HANDLE>(sock);
  // As the system makes them: a socket is inheritable until told otherwise.
  ASSERT_TRUE(inheritable(socket_handle) ||
              SetHandleInformation(socket_handle, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT));

  const fs::path record = temp.path() / "record";
  platform::ProcessStart start;
  start.program = own_folder() / "handle-reporter.exe";
  start.arguments = {decimal(secret), decimal(socket_handle), utf8_of(record)};
  std::expected<platform::ProcessId, platform::OsError> started;
  {
    StandardHandles standard(input, output, output);
    started = platform::start_process(start);
  }
  ASSERT_TRUE(started) << started.error().text();
  const auto got = launcher::testing::wait_for_record(record);
  closesocket(sock);
  WSACleanup();
  CloseHandle(secret);
  CloseHandle(output);
  CloseHandle(input);
  ASSERT_EQ(got.size(), 6u) << "the program left no record";
  EXPECT_EQ(got[1], "file:standard input");
  EXPECT_EQ(got[2], "file:standard output");
  EXPECT_EQ(got[3], "file:standard output");
  EXPECT_EQ(got[4], "none") << "the program holds the launcher's file";
  EXPECT_EQ(got[5], "none") << "the program holds the launcher's socket";
}

// Explorer is started from the full path found, and its command line begins
// with its plain name in quotes; the folder follows, quoted for its space.
TEST(WindowsOpen, ExplorerCommandLineNamesItPlainly) {
  TempFolder temp;
  fs::copy_file(own_folder() / "handle-reporter.exe", temp.path() / "explorer.exe");
  const fs::path shown = temp.path() / fs::path(u8"game files \u00e9");
  auto opened =
      platform::show_folder(shown, platform::ProgramLookup{.folders = {temp.path()}, .search_path = ""});
  ASSERT_TRUE(opened) << opened.error().text();
  // The reporter writes its record where the folder would be.
  const auto got = launcher::testing::wait_for_record(shown);
  ASSERT_FALSE(got.empty()) << "explorer.exe was not started";
  EXPECT_EQ(got[0], "\"explorer.exe\" \"" + utf8_of(shown) + "\"");
}

// The suites that empty Roaming AppData run only where this holds.
TEST(WindowsTestSupport, WineIsDetectedAtRunTime) { EXPECT_TRUE(launcher::testing::running_under_wine()); }

TEST(WindowsTestSupport, RoamingSuitesRefuseOutsideWine) {
  GTEST_SKIP() << "Only Wine runs these tests: a suite refusing to empty Roaming AppData on real Windows "
                  "cannot be shown here";
}
