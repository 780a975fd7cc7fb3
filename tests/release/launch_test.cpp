/*
 * Tests turning local file paths into file URLs, hashing files, and launching an installed game.
 * The first tests call the address and digest functions directly and compare each result with an
 * expected string. The Launch fixture pairs a fake account server and a fake release server with a
 * temporary home. Each launch test installs a release whose runtime is a helper program that
 * records its working folder and first argument, signs in, and calls launch_game. Comparing that
 * record, or the error text, shows how far each launch got and in what order it checked the
 * session, the install record and the files.
 */
#ifndef _WIN32
#include <sys/stat.h>
#endif
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "account/auth_state.hpp"
#include "core/digest.hpp"
#include "release/file_url.hpp"
#include "release/install.hpp"
#include "release/install_record.hpp"
#include "release/launch.hpp"
#include "support/event_recorder.hpp"
#include "support/fake_account_server.hpp"
#include "support/fake_release_server.hpp"
#include "support/run_driver.hpp"
#include "support/temp_home.hpp"
#include "support/test_context.hpp"
#include "support/wait.hpp"

namespace {

namespace fs = std::filesystem;
namespace release = launcher::release;
using launcher::core::InstalledRecord;
using launcher::testing::Exchange;
using launcher::testing::FakeAccountServer;
using launcher::testing::FakeReleaseServer;
using launcher::testing::read_file;
using launcher::testing::ScopedEnv;
using launcher::testing::ScriptedReply;
using launcher::testing::write_file;
using namespace std::chrono_literals;

// ---- addresses ----

TEST(FileUrl, PosixPaths) {
  struct Case {
    std::string path;
    std::optional<std::string> url;
  };
  // Characters in the third row pass through unescaped, while the fourth row's are
  // percent-encoded. Control bytes get upper-case hex, repeated and trailing slashes collapse, and
  // a relative, empty or 0xff-containing path yields no URL.
  const Case cases[] = {
      {"/home/a/releases/1.2.0/client.bin", "file:///home/a/releases/1.2.0/client.bin"},
      {"/home/Game Player/v1 beta/c.bin", "file:///home/Game%20Player/v1%20beta/c.bin"},
      {"/x/!$&'()*+,;=@[]^|~\\", "file:///x/!$&'()*+,;=@[]^|~\\"},
      {"/x/\"#%<>?`{}", "file:///x/%22%23%25%3C%3E%3F%60%7B%7D"},
      {std::string("/x/\x01\x1f\x7f", 6), "file:///x/%01%1F%7F"},
      {"/caf\xc3\xa9", "file:///caf%C3%A9"},
      {"//double//slash/", "file:///double/slash"},
      {"/", "file:///"},
      {"relative/c.bin", std::nullopt},
      {"", std::nullopt},
      {"/bad/\xff", std::nullopt},
  };
  // Streaming the path into the failure message names the failing case, since every case runs
  // inside one loop.
  for (const auto& c : cases) EXPECT_EQ(release::posix_file_url(c.path), c.url) << c.path;
}

TEST(FileUrl, WindowsPaths) {
  struct Case {
    std::string path;
    std::optional<std::string> url;
  };
  const Case cases[] = {
      {R"(C:\Users\Game Player\AppData\Roaming\com.tarqvelmora.launcher\releases\1.2.0\client.bin)",
       "file:///C:/Users/Game%20Player/AppData/Roaming/com.tarqvelmora.launcher/releases/1.2.0/"
       "client.bin"},
      {R"(d:\games\c.bin)", "file:///D:/games/c.bin"},
      {R"(C:\)", "file:///C:/"},
      {R"(C:/mixed\seps/c.bin)", "file:///C:/mixed/seps/c.bin"},
      {R"(\\?\C:\Games\c.bin)", "file:///C:/Games/c.bin"},
      {R"(\\fileserver\share name\Roaming\c.bin)", "file://fileserver/share%20name/Roaming/c.bin"},
      {R"(\\FileServer\games)", "file://fileserver/games"},
      {R"(\\?\UNC\fileserver\games\c.bin)", "file://fileserver/games/c.bin"},
      {R"(\\192.168.0.10\games\c.bin)", "file://192.168.0.10/games/c.bin"},
      {R"(\\bad host\games\c.bin)", std::nullopt},
      {R"(\\server)", std::nullopt},
      {R"(\\.\pipe\x)", std::nullopt},
      {R"(\\?\Volume{1234}\c.bin)", std::nullopt},
      {R"(C:relative)", std::nullopt},
      {R"(\rooted\no\drive)", std::nullopt},
      {R"(relative\c.bin)", std::nullopt},
      {"C:\\bad\\\xff", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(release::windows_file_url(c.path), c.url) << c.path;
}

TEST(FileUrl, ClientAddressQuery) {
#ifdef _WIN32
  // The root differs per platform, so the same relative tail checks whichever path form the build
  // uses.
  const std::string root = "C:\\r\\", root_url = "file:///C:/r/";
#else
  const std::string root = "/r/", root_url = "file:///r/";
#endif
  auto address = release::game_client_address(root + "1.2 beta/client.bin", "a+b/c=d e", "English");
  // The token is form-encoded: '+', '/' and '=' become %2B, %2F and %3D and the space becomes '+'.
  // The language is lower-cased, so "English" becomes "english".
  EXPECT_EQ(address, root_url + "1.2%20beta/client.bin?token=a%2Bb%2Fc%3Dd+e&language=english");
  EXPECT_EQ(release::game_client_address(root + "c.bin", "t",
                                         "FRAN\xc3\x87"
                                         "ais"),
            root_url + "c.bin?token=t&language=fran%C3%87ais");
  // An empty language still produces the parameter, with an empty value.
  EXPECT_EQ(release::game_client_address(root + "c.bin", "t", ""), root_url + "c.bin?token=t&language=");
}

TEST(Sha256File, DigestsAndFailures) {
  launcher::testing::TempHome home;
  struct Case {
    std::size_t size;
  };
  // The sizes cover an empty file, one byte, and lengths just below, at and above 65,536 bytes,
  // plus a larger one. Each hash must equal the in-memory digest of the same bytes.
  for (std::size_t size : {0ul, 1ul, 65'535ul, 65'536ul, 65'537ul, 300'000ul}) {
    std::string bytes = launcher::testing::pattern_text(3, size);
    write_file(home.root() / "f", bytes);
    EXPECT_EQ(release::sha256_file(home.root() / "f"), launcher::core::sha256_hex(bytes)) << size;
  }
  // The digest is lower-level hex text: 32 bytes give 64 characters.
  EXPECT_EQ(release::sha256_file(home.root() / "f").value().size(), 64u);
  auto missing = release::sha256_file(home.root() / "missing");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message,
            "Could not open " + (home.root() / "missing").string() + ": " +
                launcher::testing::os_cause("No such file or directory (os error 2)", 2));

#ifndef _WIN32
  // A file that opens and then fails to read: this process's own memory file
  // answers its first read at address 0 with an I/O error.
  auto unreadable = release::sha256_file("/proc/self/mem");
  ASSERT_FALSE(unreadable);
  EXPECT_EQ(unreadable.error().message, "Could not verify /proc/self/mem: Input/output error (os error 5)");

  // A named pipe in a game file's place is refused without waiting for a writer.
  const fs::path pipe = home.root() / "pipe";
  // The fifo has no writer, so an open that waited for one would hang the test. The expected
  // EINVAL message shows the open is refused instead.
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  auto refused = release::sha256_file(pipe);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, "Could not open " + pipe.string() + ": Invalid argument (os error 22)");
#endif
}

// ---- the launch ----

class Launch : public launcher::testing::TempHomeTest {
 protected:
  FakeAccountServer accounts;
  FakeReleaseServer host;
  launcher::account::AuthState auth;
  // accounts is declared before context, so accounts.base() is valid when this initializer runs.
  // The test context is then pointed at the fake account server.
  launcher::core::Context context = [this] {
    launcher::core::Context made = launcher::testing::test_context();
    made.endpoints.account_server = accounts.base();
    return made;
  }();
  launcher::release::ReleaseState release_state;
  fs::path record_file = temp_home.root() / "runtime-record.txt";
  // Exporting the record path through the environment tells the fake runtime where to write.
  // runtime_record() waits for that file.
  ScopedEnv record_env{"FAKE_RUNTIME_RECORD", record_file.string()};
  std::string version = "1.2 beta";
  std::string runtime_name = "game.exe";

  void SetUp() override {
    accounts.add_account({.email = "ann@example.com", .password = "pw", .username = "Ann"});
  }
  // The stored token is one the fake server issued, so the server accepts it when a game session
  // is requested.
  void sign_in() {
    ASSERT_TRUE(auth.replace(
        {.email = "ann@example.com", .username = "Ann", .token = accounts.issue_token("ann@example.com")}));
  }
  // Installs a release whose runtime is the fake runtime program.
  void install() {
    // The runtime's bytes come from the built fake-runtime driver. An empty read means the driver
    // is missing, so install() stops at once.
    std::string program = read_file(launcher::testing::driver_file("fake-runtime"));
    ASSERT_FALSE(program.empty());
    auto runtime = host.add_file(runtime_name, program);
    auto client = host.add_file("client.bin", "client bytes");
    host.set_manifest(FakeReleaseServer::manifest(version, client, runtime));
    // The install goes through the manifest URL, just as a real install does. That writes the
    // installed-release record the launch later reads.
    auto r = release::install_release(context, release_state, host.manifest_url());
    ASSERT_TRUE(r) << r.error().message;
  }
  fs::path folder() { return temp_home.data_dir() / "releases" / version; }
  // Success maps to the marker "(ok)", so one EXPECT_EQ compares success and any error text alike.
  std::string launch_error(const std::string& language = "English") {
    auto r = release::launch_game(context, auth, language);
    return r ? std::string("(ok)") : r.error().message;
  }
  // What the fake runtime wrote, once it has.
  std::string runtime_record() {
    // When the file is still absent after the wait, a placeholder is returned rather than failing
    // on a missing file.
    launcher::testing::wait_until([&] { return fs::exists(record_file); });
    return fs::exists(record_file) ? read_file(record_file) : "(runtime never ran)";
  }
  // Unwraps both the result and the optional record, so it may only be called after a successful
  // install().
  InstalledRecord record() { return **release::read_installed_release(context); }
  void rewrite(const std::function<void(InstalledRecord&)>& change) {
    InstalledRecord r = record();
    change(r);
    ASSERT_TRUE(release::write_installed_release(context, r));
  }
};

TEST_F(Launch, StartsTheRuntimeWithTheClientAddressInTheReleaseFolder) {
  install();
  sign_in();
  accounts.script(Exchange::session,
                  ScriptedReply::json(200, R"({"token":"g+a/m=e","email":"ann@example.com",)"
                                           R"("username":"Ann"})"));
  // The session reply carries the game token g+a/m=e, which must appear encoded in the runtime's
  // address.
  ASSERT_EQ(launch_error("English"), "(ok)");
#ifdef _WIN32
  // Roaming AppData is on drive C:, so the address has the drive form.
  const std::string releases = "file:///" + (temp_home.data_dir() / "releases").generic_string();
#else
  const std::string releases = "file://" + (temp_home.data_dir() / "releases").string();
#endif
  // The runtime must run with the release folder as its working directory, and the client address
  // as its argument.
  EXPECT_EQ(runtime_record(), "cwd " + folder().string() + "\narg " + releases +
                                  "/1.2%20beta/client.bin?token=g%2Ba%2Fm%3De&language=english\n");
  auto requests = accounts.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].path, FakeAccountServer::session_path);
  // rfind(prefix, 0) == 0 is a prefix test: the session body must ask for a game session with the
  // token first.
  EXPECT_EQ(requests[0].body.rfind(R"({"sessionType":"game","token":")", 0), 0u) << requests[0].body;
}

TEST_F(Launch, UpperCaseRecordedDigestsStillMatch) {
  install();
  sign_in();
  rewrite([](InstalledRecord& r) {
    // Upper-casing both recorded digests must still verify, so the digest comparison ignores hex
    // letter case.
    for (char& c : r.clientSha256) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    for (char& c : r.runtimeSha256) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  });
  EXPECT_EQ(launch_error(), "(ok)");
  EXPECT_NE(runtime_record().find("language=english"), std::string::npos);
}

TEST_F(Launch, SessionFailuresComeFirst) {
  EXPECT_EQ(launch_error(), "Sign in to your Tarq Velmora account before launching the game.");
  EXPECT_EQ(accounts.requests().size(), 0u);

  // Nothing installed: the game session is still asked for first.
  sign_in();
  // Nothing is installed, yet exactly one session request was made, so the session is fetched
  // before the install is checked.
  EXPECT_EQ(launch_error(), "Install the game before launching it.");
  EXPECT_EQ(accounts.count(Exchange::session), 1u);

  // An expired session ends the launch before the record is read.
  write_file(temp_home.data_dir() / "installed-release.json", "damaged");
  accounts.script(Exchange::session, ScriptedReply::error(401, "Could not authenticate with user token"));
  // The damaged record file is already in place, yet the 401 error wins, so the record is read
  // only after the session succeeds.
  EXPECT_EQ(launch_error().rfind("SESSION_EXPIRED:", 0), 0u);
  // On the next call the scripted 401 no longer applies, so the launch gets past the session and
  // reports the damaged record.
  EXPECT_EQ(launch_error().rfind("Installed release metadata is damaged: ", 0), 0u);
}

TEST_F(Launch, UnusableSessionState) {
  // Throwing inside with_session leaves the auth state unusable. The launch then reports that
  // without contacting the server.
  auto broken = auth.with_session([](auto&) -> launcher::core::CommandResult<void> {
    throw std::runtime_error("fails inside the lock");
  });
  ASSERT_FALSE(broken);
  EXPECT_EQ(launch_error(), "The launcher account session is unavailable.");
  EXPECT_EQ(accounts.requests().size(), 0u);
}

TEST_F(Launch, DamagedInstallsAreReportedAndNothingStarts) {
  install();
  sign_in();
  const fs::path client = folder() / "client.bin";
  const fs::path runtime = folder() / "game.exe";
  const char* missing = "Installed game files are missing. Use Repair files before playing.";
  const char* failed = "Installed game files failed verification. Use Repair files before playing.";
  struct Case {
    const char* what;
    std::function<void()> damage;
    std::string text;  // exact, or a prefix ending in ": "
  };
  // A text ending in ": " is matched as a prefix, because the operating-system cause that follows
  // varies by platform.
  const std::vector<Case> cases = {
      {"version ..", [&] { rewrite([](auto& r) { r.version = ".."; }); },
       "The release manifest contains an invalid installed version."},
      {"version with a slash", [&] { rewrite([](auto& r) { r.version = "1/2"; }); },
       "The release manifest contains an invalid installed version."},
      {"client name", [&] { rewrite([](auto& r) { r.clientFile = "../c"; }); },
       "The release manifest contains an invalid installed client filename."},
      {"runtime name", [&] { rewrite([](auto& r) { r.runtimeFile = ""; }); },
       "The release manifest contains an invalid installed runtime filename."},
      {"client deleted", [&] { fs::remove(client); }, missing},
      {"runtime deleted", [&] { fs::remove(runtime); }, missing},
      {"folder in place of the client",
       [&] {
         fs::remove(client);
         fs::create_directory(client);
       },
       "Could not open " + client.string() + ": "},
      {"client changed", [&] { write_file(client, "client bytez"); }, failed},
      // Both files are read before either digest is compared, so an
      // unreadable runtime wins over a changed client.
      {"client changed, runtime unreadable",
       [&] {
         write_file(client, "client bytez");
         fs::remove(runtime);
         fs::create_directory(runtime);
       },
       "Could not open " + runtime.string() + ": "},
      {"runtime changed",
       [&] {
         std::string bytes = read_file(runtime);
         // Flipping one bit in the middle keeps the file size the same, so only the digest
         // comparison can catch it.
         bytes[bytes.size() / 2] ^= 1;
         write_file(runtime, bytes);
       },
       failed},
      {"63-digit digest", [&] { rewrite([](auto& r) { r.clientSha256.pop_back(); }); }, failed},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Reinstalling before each case restores the files and record that the previous case damaged.
    install();
    c.damage();
    std::string text = launch_error();
    if (c.text.ends_with(": "))
      EXPECT_EQ(text.rfind(c.text, 0), 0u) << text;
    else
      EXPECT_EQ(text, c.text);
    // Directories created in place of files are removed here, so the next install() can write the
    // files again.
    if (fs::is_directory(client)) fs::remove(client);
    if (fs::is_directory(runtime)) fs::remove(runtime);
  }
  // Each failed before anything was started.
  EXPECT_FALSE(fs::exists(record_file)) << "no damaged install may start the runtime";
}

TEST_F(Launch, RuntimeThatCannotStart) {
  install();
  sign_in();
#ifdef _WIN32
  // Verified, but no program: Windows has no execute permission to take away.
  write_file(folder() / "game.exe", "not a program");
  rewrite([](InstalledRecord& r) { r.runtimeSha256 = launcher::core::sha256_hex("not a program"); });
#else
  // The runtime lost its execute permission: verified, but not startable.
  fs::permissions(folder() / "game.exe",
                  fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec,
                  fs::perm_options::remove);
#endif
  std::string text = launch_error();
  // Only the prefix is fixed, because the cause of the start failure comes from the operating
  // system.
  EXPECT_EQ(text.rfind("Could not launch Tarq Velmora: ", 0), 0u) << text;
}

#ifdef _WIN32
// The files install at any length, but Windows starts no program whose path
// is past its limit.
TEST_F(Launch, InstallFolderTooLongToStartFrom) {
  // The long version name and runtime name together push the runtime's full path past the length
  // Windows will start a program from.
  version = std::string(128, 'v');
  runtime_name = std::string(124, 'r') + ".exe";
  install();
  sign_in();
  EXPECT_EQ(
      launch_error(),
      "Could not launch Tarq Velmora: The install folder's path is too long to start the game from it.");
}
#endif

}  // namespace
