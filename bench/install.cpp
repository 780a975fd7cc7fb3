// Installs a release of a 256 MiB runtime and a 256 MiB client from a local
// server, against `curl -s -o` of both files followed by `openssl dgst
// -sha256` of both, in the same run; then the launch's verification of both
// installed files against `openssl dgst -sha256` of both. Goals: install <=
// 0.8 of curl-then-hash; verification <= 1.05 of openssl (none under Wine,
// where both baselines are the Windows builds of the same tools).
//
//   bench_install [MiB per file]      (default 256)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "baseline.hpp"
#include "platform/utf8_path.hpp"
#include "release/install.hpp"
#include "release/launch.hpp"
#include "support/fake_release_server.hpp"
#include "support/generated_files.hpp"
#include "support/temp_home.hpp"
#include "support/test_context.hpp"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using launcher::platform::utf8_text;

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

double best(const std::vector<double>& runs) { return *std::min_element(runs.begin(), runs.end()); }

void report(const char* what, double ours, const char* baseline, double theirs, double goal) {
  const double ratio = ours / theirs;
  std::printf("%-28s %8.3f s   %-34s %8.3f s   ratio %.3f ", what, ours, baseline, theirs, ratio);
  if (bench::under_wine())
    std::printf("(no goal under Wine)\n");
  else
    std::printf("(goal <= %.2f) %s\n", goal, ratio <= goal ? "met" : "NOT MET");
}

}  // namespace

int main(int argc, char** argv) {
  const std::uint64_t mib = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 256;
  const std::uint64_t size = mib << 20;
  const int rounds = 5;
  const std::string curl = bench::baseline_program("curl");
  const std::string openssl = bench::baseline_program("openssl");

  launcher::testing::TempHome home;
  // Both sides write to the same memory-backed folder where there is one, so
  // the figures compare the work of each, not the disk's moods; each round
  // starts from absent files on both sides.
  fs::path base = home.root();
  std::unique_ptr<launcher::testing::ScopedEnv> data_home;
#ifndef _WIN32
  if (fs::is_directory("/dev/shm")) {
    char pattern[] = "/dev/shm/bench-install-XXXXXX";
    if (mkdtemp(pattern)) {
      base = pattern;
      data_home = std::make_unique<launcher::testing::ScopedEnv>("XDG_DATA_HOME", base.string());
    }
  }
#endif
  struct Cleanup {
    fs::path path;
    bool owned;
    ~Cleanup() {
      std::error_code ec;
      if (owned) fs::remove_all(path, ec);
    }
  } cleanup{base, base != home.root()};
  std::printf("preparing two files of %llu MiB...\n", static_cast<unsigned long long>(mib));
  // The files come straight from their own server (under Wine the Linux
  // side's); only the manifest is the release host's.
  launcher::testing::GeneratedFileServer files({{"game.exe", size, 1}, {"client.bin", size, 2}});
  auto runtime = files.artifact("game.exe");
  auto client = files.artifact("client.bin");
  launcher::testing::FakeReleaseServer host;
  host.set_manifest(launcher::testing::FakeReleaseServer::manifest("1.0.0", client, runtime));
  const fs::path scratch = base / "curl";
  fs::create_directories(scratch);
  const fs::path folder =
      (data_home ? base / "com.tarqvelmora.launcher" : home.data_dir()) / "releases" / "1.0.0";
  std::printf("writing to %s and %s\nbaselines: %s, %s\n", utf8_text(scratch).c_str(),
              utf8_text(folder).c_str(), curl.c_str(), openssl.c_str());

  std::vector<double> install_runs, curl_runs, verify_runs, openssl_runs;
  for (int round = 0; round < rounds; ++round) {
    std::error_code ec;
    fs::remove(scratch / "game.exe", ec);
    fs::remove(scratch / "client.bin", ec);
    fs::remove_all(folder, ec);
    // Baseline: download both, then hash both.
    auto start = Clock::now();
    bool ok =
        bench::run_baseline(
            curl, {"-s", "-f", "--noproxy", "*", "-o", utf8_text(scratch / "game.exe"), runtime.url}) &&
        bench::run_baseline(
            curl, {"-s", "-f", "--noproxy", "*", "-o", utf8_text(scratch / "client.bin"), client.url}) &&
        bench::run_baseline(
            openssl, {"dgst", "-sha256", utf8_text(scratch / "game.exe"), utf8_text(scratch / "client.bin")});
    curl_runs.push_back(seconds_since(start));
    if (!ok) return 1;

    start = Clock::now();
    launcher::release::ReleaseState state;
    auto installed =
        launcher::release::install_release(launcher::testing::test_context(), state, host.manifest_url());
    install_runs.push_back(seconds_since(start));
    if (!installed) {
      std::fprintf(stderr, "install failed: %s\n", installed.error().message.c_str());
      return 1;
    }

    start = Clock::now();
    ok = bench::run_baseline(
        openssl, {"dgst", "-sha256", utf8_text(folder / "client.bin"), utf8_text(folder / "game.exe")});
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
  report("install_release", best(install_runs), "curl -s -o x2, then openssl dgst", best(curl_runs), 0.8);
  report("launch verification", best(verify_runs), "openssl dgst -sha256 of both", best(openssl_runs), 1.05);
  return 0;
}
