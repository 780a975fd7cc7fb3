// The self-updater's Windows steps, run under Wine: a verified installer is
// started in passive mode in its own folder and the launcher ends with exit
// code 0; a package that does not verify starts nothing. The packages are
// signed when the test is built.
#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "support/test_server.hpp"
#include "support/wait.hpp"
#include "windows/recorder.hpp"

namespace fs = std::filesystem;

namespace {

const fs::path packages = fs::path(LAUNCHER_UPDATE_PACKAGES);

fs::path own_folder() {
  wchar_t buffer[MAX_PATH];
  GetModuleFileNameW(nullptr, buffer, MAX_PATH);
  return fs::path(buffer).parent_path();
}

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Runs the driver to its end; its exit code.
DWORD run_driver(const std::vector<fs::path>& arguments) {
  const fs::path driver = own_folder() / "update-driver.exe";
  std::wstring line = L"\"" + driver.native() + L"\"";
  for (const auto& a : arguments) line += L" \"" + a.native() + L"\"";
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(driver.c_str(), line.data(), nullptr, nullptr, FALSE, CREATE_UNICODE_ENVIRONMENT,
                      nullptr, nullptr, &startup, &process))
    return 1000 + GetLastError();
  CloseHandle(process.hThread);
  DWORD code = 999;
  if (WaitForSingleObject(process.hProcess, 60000) == WAIT_OBJECT_0)
    GetExitCodeProcess(process.hProcess, &code);
  CloseHandle(process.hProcess);
  return code;
}

fs::path u8path(std::string_view utf8) { return fs::path(std::u8string(utf8.begin(), utf8.end())); }

class WindowsUpdater : public ::testing::Test {
 protected:
  void SetUp() override {
    root =
        fs::temp_directory_path() / u8path("updater-\xC3\xA9t\xC3\xA9-" +
                                           std::to_string(GetCurrentProcessId()) + "-" + std::to_string(n++));
    staging = root / u8path("staging \xE2\x9C\x93");
    fs::create_directories(staging);
    record = root / "installer-record.txt";
    SetEnvironmentVariableW(L"LAUNCHER_TEST_RECORD", record.c_str());
  }
  void TearDown() override {
    SetEnvironmentVariableW(L"LAUNCHER_TEST_RECORD", nullptr);
    std::error_code ec;
    // The started installer may still hold its file for a moment.
    launcher::testing::wait_until(
        [&] { return fs::remove_all(root, ec) != static_cast<std::uintmax_t>(-1); });
  }
  DWORD install(const fs::path& package, const fs::path& signature) {
    return run_driver({package, signature, packages / "update.pub.b64", staging, root / "error.txt"});
  }
  std::vector<fs::path> staged() const {
    std::vector<fs::path> names;
    for (auto& e : fs::directory_iterator(staging)) names.push_back(e.path().filename());
    return names;
  }

  static inline int n = 0;
  fs::path root, staging, record;
};

TEST_F(WindowsUpdater, AVerifiedInstallerStartsInPassiveModeAndTheLauncherEnds) {
  const std::string installer = read_file(packages / "setup.exe");
  ASSERT_TRUE(installer.starts_with("MZ"));
  struct Case {
    const char* name;
    fs::path package, signature;
  };
  const Case cases[] = {
      {"the installer itself", packages / "setup.exe", packages / "setup.exe.b64"},
      {"a ZIP of stored entries holding it", packages / "package.zip", packages / "package.zip.b64"},
  };
  for (const auto& c : cases) {
    fs::remove(record);
    // What an earlier update left: removed before this one stages its own.
    std::ofstream(staging / ".update-driver.exe.installer-1.exe", std::ios::binary) << installer;
    EXPECT_EQ(install(c.package, c.signature), 0u) << c.name << ": " << read_file(root / "error.txt");
    // Never waited for: the record appears when the installer has run.
    auto got = launcher::testing::wait_for_record(record);
    ASSERT_FALSE(got.empty()) << c.name << ": the installer left no record";
    EXPECT_EQ(u8path(got.front()), staging) << c.name << ": " << got.front();
    EXPECT_EQ(std::vector<std::string>(got.begin() + 1, got.end()), std::vector<std::string>{"/P"}) << c.name;
    // Only the installer stays: it runs from that file.
    auto names = staged();
    ASSERT_EQ(names.size(), 1u) << c.name;
    const std::string name = names[0].string();
    EXPECT_TRUE(name.starts_with(".update-driver.exe.installer-") && name.ends_with(".exe"))
        << c.name << ": " << name;
    EXPECT_EQ(read_file(staging / names[0]), installer) << c.name;
    std::error_code ec;
    launcher::testing::wait_until([&] { return fs::remove(staging / names[0], ec); });
  }
}

// The whole road: the updater's own download step fetches the installer over
// https from a local server, then verifies and starts it.
TEST_F(WindowsUpdater, ADownloadedInstallerStartsInPassiveMode) {
  using launcher::testing::ServerResponse;
  using launcher::testing::TestServer;
  TestServer server{TestServer::Scheme::https};
  server.serve("GET", "/launcher/setup.exe",
               ServerResponse::text(200, read_file(packages / "setup.exe"), "application/octet-stream"));
  std::ofstream(root / "ca.pem", std::ios::binary) << server.certificates().ca_pem;
  EXPECT_EQ(run_driver({u8path(server.url("/launcher/setup.exe")), packages / "setup.exe.b64",
                        packages / "update.pub.b64", staging, root / "error.txt", root / "ca.pem"}),
            0u)
      << read_file(root / "error.txt");
  auto got = launcher::testing::wait_for_record(record);
  ASSERT_FALSE(got.empty()) << "the installer left no record";
  EXPECT_EQ(u8path(got.front()), staging);
  EXPECT_EQ(std::vector<std::string>(got.begin() + 1, got.end()), std::vector<std::string>{"/P"});
  EXPECT_EQ(server.requests().size(), 1u);
}

TEST_F(WindowsUpdater, APackageThatDoesNotVerifyStartsNothing) {
  struct Case {
    const char* name;
    fs::path package, signature;
    std::string text;
  };
  const Case cases[] = {
      {"signed by another key", packages / "setup.exe", packages / "setup.exe.other-key.b64",
       "The update signature was made with another key than the launcher's update key."},
      {"another package's signature", packages / "package.zip", packages / "setup.exe.b64",
       "The update package does not match its signature."},
      {"an archive without an installer", packages / "no-installer.zip", packages / "no-installer.zip.b64",
       "binary for the current target not found in the archive"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(install(c.package, c.signature), 3u) << c.name;
    EXPECT_EQ(read_file(root / "error.txt"), c.text) << c.name;
    EXPECT_TRUE(staged().empty()) << c.name;
  }
  // Each refusal came before anything was started.
  EXPECT_FALSE(fs::exists(record));
}

}  // namespace
