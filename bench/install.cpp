// Installs a release of a 256 MiB runtime and a 256 MiB client from a local
// release server, against `curl -s -o` of both files followed by
// `openssl dgst -sha256` of both, in the same run; then the launch's
// verification of both installed files against `openssl dgst -sha256` of
// both. Goals: install <= 0.8 of curl-then-hash; verification <= 1.05 of openssl.
//
//   bench_install [MiB per file]      (default 256)
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "release/commands.hpp"
#include "release/launch.hpp"
#include "support/fake_release_server.hpp"
#include "support/temp_home.hpp"
#include "support/test_context.hpp"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// Runs a program to its end with its output dropped; false unless it exits with 0.
bool run(std::vector<std::string> args) {
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return false;
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

double best(const std::vector<double>& runs) { return *std::min_element(runs.begin(), runs.end()); }

void report(const char* what, double ours, const char* baseline, double theirs, double goal) {
  double ratio = ours / theirs;
  std::printf("%-28s %8.3f s   %-34s %8.3f s   ratio %.3f (goal <= %.2f) %s\n", what, ours,
              baseline, theirs, ratio, goal, ratio <= goal ? "met" : "NOT MET");
}

}  // namespace

int main(int argc, char** argv) {
  const std::uint64_t mib = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 256;
  const std::uint64_t size = mib << 20;
  const int rounds = 5;

  launcher::testing::TempHome home;
  // Both sides write to the same memory-backed folder where there is one, so
  // the figures compare the work of each, not the disk's moods; each round
  // starts from absent files on both sides.
  fs::path base = home.root();
  std::unique_ptr<launcher::testing::ScopedEnv> data_home;
  if (fs::is_directory("/dev/shm")) {
    char pattern[] = "/dev/shm/bench-install-XXXXXX";
    if (mkdtemp(pattern)) {
      base = pattern;
      data_home = std::make_unique<launcher::testing::ScopedEnv>("XDG_DATA_HOME", base.string());
    }
  }
  struct Cleanup {
    fs::path path;
    bool owned;
    ~Cleanup() {
      std::error_code ec;
      if (owned) fs::remove_all(path, ec);
    }
  } cleanup{base, base != home.root()};
  launcher::testing::FakeReleaseServer host;
  std::printf("preparing two files of %llu MiB...\n", static_cast<unsigned long long>(mib));
  auto runtime = host.add_generated("game.exe", size, 1);
  auto client = host.add_generated("client.bin", size, 2);
  host.set_manifest(launcher::testing::FakeReleaseServer::manifest("1.0.0", client, runtime));
  const fs::path scratch = base / "curl";
  fs::create_directories(scratch);
  const fs::path folder = (data_home ? base / "com.tarqvelmora.launcher" : home.data_dir()) /
                          "releases" / "1.0.0";
  std::printf("writing to %s\n", base.c_str());

  std::vector<double> install_runs, curl_runs, verify_runs, openssl_runs;
  for (int round = 0; round < rounds; ++round) {
    std::error_code ec;
    fs::remove(scratch / "game.exe", ec);
    fs::remove(scratch / "client.bin", ec);
    fs::remove_all(folder, ec);
    // Baseline: download both, then hash both.
    auto start = Clock::now();
    bool ok = run({"curl", "-s", "-f", "--noproxy", "*", "-o", (scratch / "game.exe").string(),
                   runtime.url}) &&
              run({"curl", "-s", "-f", "--noproxy", "*", "-o", (scratch / "client.bin").string(),
                   client.url}) &&
              run({"openssl", "dgst", "-sha256", (scratch / "game.exe").string(),
                   (scratch / "client.bin").string()});
    curl_runs.push_back(seconds_since(start));
    if (!ok) {
      std::fprintf(stderr, "curl or openssl failed\n");
      return 1;
    }

    start = Clock::now();
    launcher::release::ReleaseState state;
    auto installed = launcher::release::install_release(launcher::testing::test_context(), state,
                                                        host.manifest_url());
    install_runs.push_back(seconds_since(start));
    if (!installed) {
      std::fprintf(stderr, "install failed: %s\n", installed.error().message.c_str());
      return 1;
    }

    start = Clock::now();
    ok = run({"openssl", "dgst", "-sha256", (folder / "client.bin").string(),
              (folder / "game.exe").string()});
    openssl_runs.push_back(seconds_since(start));

    start = Clock::now();
    auto client_digest = launcher::release::sha256_file(folder / "client.bin");
    auto runtime_digest = launcher::release::sha256_file(folder / "game.exe");
    verify_runs.push_back(seconds_since(start));
    if (!ok || !client_digest || !runtime_digest || *client_digest != client.sha256 ||
        *runtime_digest != runtime.sha256) {
      std::fprintf(stderr, "verification failed\n");
      return 1;
    }
  }

  std::printf("best of %d rounds, two files of %llu MiB each\n", rounds,
              static_cast<unsigned long long>(mib));
  report("install_release", best(install_runs), "curl -s -o x2, then openssl dgst", best(curl_runs),
         0.8);
  report("launch verification", best(verify_runs), "openssl dgst -sha256 of both",
         best(openssl_runs), 1.05);
  return 0;
}
