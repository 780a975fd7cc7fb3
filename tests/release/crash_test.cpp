#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <random>
#include <string>
#include <thread>

#include "account/auth_state.hpp"
#include "core/digest.hpp"
#include "release/install_record.hpp"
#include "release/launch.hpp"
#include "support/fake_account_server.hpp"
#include "support/fake_release_server.hpp"
#include "support/run_driver.hpp"
#include "support/temp_home.hpp"
#include "support/test_context.hpp"

namespace {

namespace fs = std::filesystem;
namespace release = launcher::release;
using launcher::core::InstalledRecord;
using launcher::testing::FakeReleaseServer;
using launcher::testing::read_file;
using namespace std::chrono_literals;

bool same(const InstalledRecord& a, const InstalledRecord& b) {
  return a.version == b.version && a.clientFile == b.clientFile && a.clientSha256 == b.clientSha256 &&
         a.runtimeFile == b.runtimeFile && a.runtimeSha256 == b.runtimeSha256;
}

// Installs run in a child process that is killed at a random moment; some of
// them get a client that fails its digest. Whatever the moment, the record is
// the old one or the new one (never damaged), it is lost only when the same
// version was republished with other bytes, and every file it names matches
// its digest, so a launch always starts a verified game.
TEST(ReleaseCrash, KilledInstallsNeverDamageTheRecord) {
  launcher::testing::TempHome home;
  launcher::testing::ScopedEnv record_env{"FAKE_RUNTIME_RECORD",
                                          (home.root() / "runtime-record.txt").string()};
  FakeReleaseServer host;
  launcher::testing::FakeAccountServer accounts;
  accounts.add_account({.email = "ann@example.com", .password = "pw", .username = "Ann"});
  launcher::account::AuthState auth;
  ASSERT_TRUE(auth.replace(
      {.email = "ann@example.com", .username = "Ann", .token = accounts.issue_token("ann@example.com")}));
  launcher::core::Context context = launcher::testing::test_context();
  context.endpoints.account_server = accounts.base();

  const std::string program = read_file(launcher::testing::driver_file("fake-runtime"));
  ASSERT_FALSE(program.empty());

  const unsigned seed = std::random_device{}();
  std::mt19937 random(seed);
  SCOPED_TRACE("seed " + std::to_string(seed));

  // Small files in small pieces, so a kill often lands mid-download.
  launcher::testing::ServeOptions slow;
#ifdef _WIN32
  // Under Wine each piece is a round trip to the Linux hub, some milliseconds
  // long: 16 pieces still keep a download long enough to be hit.
  slow.pieces.assign(16, 4096);
#else
  slow.pieces.assign(64, 1024);
#endif
  slow.pause_between_pieces = 1ms;
  launcher::testing::ServeOptions slow_and_damaged = slow;
  slow_and_damaged.changed_byte = true;

  std::optional<InstalledRecord> current;
  int completed = 0, killed = 0;
  // The first install runs to its end and sets the window for the kills.
  std::chrono::microseconds window{0};
  for (int round = 0; round < 60; ++round) {
    // Two versions, and repairs of the same version with changed content.
    const std::string version = (round % 3 == 2) ? "1.0" : (round % 2 ? "2.0" : "1.0");
    const bool damaged_client = round % 5 == 3;
    const std::string pad(1 + round % 7, static_cast<char>('a' + round % 26));
    auto runtime = host.add_file("game.exe", program + pad, slow);
    auto client =
        host.add_generated("client.bin", 48 * 1024 + round, round, damaged_client ? slow_and_damaged : slow);
    host.set_manifest(FakeReleaseServer::manifest(version, client, runtime));
    const InstalledRecord next{version, "client.bin", client.sha256, "game.exe", runtime.sha256};
    const bool republished =
        current && current->version == version &&
        (current->clientSha256 != next.clientSha256 || current->runtimeSha256 != next.runtimeSha256);

    launcher::testing::StartedDriver install("install-child", {host.manifest_url()});
    // Timed from the start's return, which takes Wine a good part of the install.
    const auto started = std::chrono::steady_clock::now();
    if (round > 0) {
      std::this_thread::sleep_for(std::chrono::microseconds(random() % window.count()));
      install.kill();
    }
    const std::optional<int> exit_code = install.wait();
    const auto took =
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - started);
    if (round == 0) window = took * 5 / 4;
#ifdef _WIN32
    // Wine's pace follows the machine's load: the window follows the quickest
    // full install so far, so the kills keep landing inside the installs.
    else if (exit_code)
      window = std::min(window, took * 5 / 4);
#endif
    if (exit_code) {
      ASSERT_EQ(*exit_code, damaged_client ? 1 : 0) << "round " << round;
      ++completed;
    } else {
      ++killed;
    }

    auto read = release::read_installed_release(context);
    ASSERT_TRUE(read) << "round " << round << ": " << read.error().message;
    if (*read) {
      ASSERT_TRUE((current && same(**read, *current)) || (!damaged_client && same(**read, next)))
          << "round " << round;
    } else if (current) {
      ASSERT_TRUE(republished) << "round " << round << ": a record is lost only to a republish";
    }
    if (exit_code && !damaged_client) {
      ASSERT_TRUE(*read && same(**read, next)) << "round " << round;
    }
    current = *read;
    if (!current) continue;

    // Every recorded file matches its digest, so the launch starts it.
    const fs::path folder = home.data_dir() / "releases" / current->version;
    auto digest = [](const fs::path& p) {
      auto d = release::sha256_file(p);
      return d ? *d : std::string();
    };
    EXPECT_EQ(digest(folder / current->clientFile), current->clientSha256) << "round " << round;
    EXPECT_EQ(digest(folder / current->runtimeFile), current->runtimeSha256) << "round " << round;
    auto launched = release::launch_game(context, auth, "english");
    ASSERT_TRUE(launched) << "round " << round << ": " << launched.error().message;
    // Windows replaces no running program: the next round waits for this one.
    launcher::testing::wait_until_unused(folder / current->runtimeFile);
  }
  std::printf("crash test: %d installs completed, %d killed\n", completed, killed);
  EXPECT_GT(killed, 10);
}

}  // namespace
