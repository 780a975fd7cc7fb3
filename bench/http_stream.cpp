// Streams 1 GiB from a local server through the launcher's HTTP client into a
// sink that drops the bytes, against `curl -s -o /dev/null` on the same URL in
// the same run. Baseline: the curl command-line tool (under Wine its Windows
// build, writing to NUL). Goal: ratio >= 0.9 (none under Wine).
//
//   bench_http_stream [MiB]      (default 1024)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "baseline.hpp"
#include "core/http_client.hpp"
#include "support/environment.hpp"
#include "support/generated_files.hpp"

namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// Seconds for one transfer through the client, or a negative value on failure.
double through_client(const std::string& url, std::uint64_t expected) {
  auto client = launcher::core::build_http_client({});
  if (!client) {
    std::fprintf(stderr, "%s\n", client.error().message.c_str());
    return -1;
  }
  std::uint64_t received = 0;
  auto start = Clock::now();
  auto outcome = client->send({.url = url}, {.on_data = [&](std::span<const char> piece) {
                                received += piece.size();
                                return true;
                              }});
  double elapsed = seconds_since(start);
  if (!outcome || received != expected) {
    std::fprintf(stderr, "client transfer failed: %s\n",
                 outcome ? "short body" : outcome.error().cause.c_str());
    return -1;
  }
  return elapsed;
}

double through_curl(const std::string& curl, const std::string& url) {
  auto start = Clock::now();
  if (!bench::run_baseline(curl, {"-s", "-f", "--noproxy", "*", "-o", bench::null_device, url})) return -1;
  return seconds_since(start);
}

}  // namespace

int main(int argc, char** argv) {
  std::uint64_t mib = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 1024;
  if (mib == 0) mib = 1024;
  const std::uint64_t total = mib << 20;
  for (const char* name :
       {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"})
    unsetenv(name);
  const std::string curl = bench::baseline_program("curl");

  // The body comes straight from its own server (under Wine the Linux side's).
  launcher::testing::GeneratedFileServer server({{"stream", total, 3}});
  const std::string url = server.url("stream");

  // Alternate the two and keep each one's best of three runs.
  double best_client = 1e300, best_curl = 1e300;
  for (int round = 0; round < 3; ++round) {
    double client = through_client(url, total);
    double curl_time = through_curl(curl, url);
    if (client < 0 || curl_time < 0) return 1;
    best_client = std::min(best_client, client);
    best_curl = std::min(best_curl, curl_time);
  }
  const double mb = static_cast<double>(total) / 1e6;
  std::printf("http_stream: %llu MiB over http://127.0.0.1, best of 3\n",
              static_cast<unsigned long long>(mib));
  std::printf("  launcher client   %8.1f MB/s  (%.3f s)\n", mb / best_client, best_client);
  std::printf("  curl (baseline)   %8.1f MB/s  (%.3f s)  %s\n", mb / best_curl, best_curl, curl.c_str());
  const double ratio = best_curl / best_client;
  std::printf("  ratio             %8.3f  (%s)\n", ratio,
              bench::under_wine() ? "no goal under Wine" : "goal >= 0.9");
  return 0;
}
