// N sequential HTTPS requests to a local test server, each on a new launcher
// client (its first request: new connection, full handshake), against the
// same N requests through one libcurl handle that keeps its
// connection-independent state (its cached certificate store) and opens a
// fresh connection, without session resumption, for each. Baseline: that one
// handle. Goal: a new client's first request costs at most 5 ms more.
// Also shown: a new libcurl handle per request given the same roots as
// CURLOPT_CAINFO_BLOB, which curl parses at every connection.
//
//   bench_tls_connect [N]      (default 40)
#include <curl/curl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/http_client.hpp"
#include "support/test_server.hpp"

namespace {

using Clock = std::chrono::steady_clock;
const char* const kBody = "pong";

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

std::size_t discard(char*, std::size_t, std::size_t size, void* received) {
  *static_cast<std::size_t*>(received) += size;
  return size;
}

bool perform(CURL* curl, const std::string& url) {
  std::size_t received = 0;
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_NOPROXY, "*");
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &discard);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &received);
  CURLcode code = curl_easy_perform(curl);
  if (code != CURLE_OK || received != std::strlen(kBody)) {
    std::fprintf(stderr, "libcurl request failed: %s\n", curl_easy_strerror(code));
    return false;
  }
  return true;
}

// Milliseconds per request, or a negative value on failure.
double launcher_clients(const std::string& url, const std::string& ca_pem, int n) {
  auto start = Clock::now();
  for (int i = 0; i < n; ++i) {
    auto client = launcher::core::build_http_client({});
    if (!client || !client->add_trusted_root_pem(ca_pem)) {
      std::fprintf(stderr, "could not build a client\n");
      return -1;
    }
    auto response = client->fetch({.url = url});
    if (!response || response->body != kBody) {
      std::fprintf(stderr, "client request failed: %s\n",
                   response ? "wrong body" : response.error().cause.c_str());
      return -1;
    }
  }
  return ms_since(start) / n;
}

double one_handle(const std::string& url, const std::string& ca_file, int n) {
  CURL* curl = curl_easy_init();
  if (!curl) return -1;
  curl_easy_setopt(curl, CURLOPT_CAINFO, ca_file.c_str());
  curl_easy_setopt(curl, CURLOPT_CAPATH, static_cast<char*>(nullptr));
  curl_easy_setopt(curl, CURLOPT_CA_CACHE_TIMEOUT, -1L);
  curl_easy_setopt(curl, CURLOPT_FRESH_CONNECT, 1L);
  curl_easy_setopt(curl, CURLOPT_FORBID_REUSE, 1L);
  curl_easy_setopt(curl, CURLOPT_SSL_SESSIONID_CACHE, 0L);
  // The first request fills the handle's store cache; it is not counted.
  bool ok = perform(curl, url);
  auto start = Clock::now();
  for (int i = 0; ok && i < n; ++i) ok = perform(curl, url);
  double per_request = ms_since(start) / n;
  curl_easy_cleanup(curl);
  return ok ? per_request : -1;
}

double handle_per_request_with_blob(const std::string& url, const std::string& roots, int n) {
  auto start = Clock::now();
  for (int i = 0; i < n; ++i) {
    CURL* curl = curl_easy_init();
    if (!curl) return -1;
    curl_blob blob{const_cast<char*>(roots.data()), roots.size(), CURL_BLOB_COPY};
    curl_easy_setopt(curl, CURLOPT_CAINFO, static_cast<char*>(nullptr));
    curl_easy_setopt(curl, CURLOPT_CAPATH, static_cast<char*>(nullptr));
    curl_easy_setopt(curl, CURLOPT_CAINFO_BLOB, &blob);
    bool ok = perform(curl, url);
    curl_easy_cleanup(curl);
    if (!ok) return -1;
  }
  return ms_since(start) / n;
}

}  // namespace

int main(int argc, char** argv) {
  int n = argc > 1 ? std::atoi(argv[1]) : 40;
  if (n <= 0) n = 40;
  for (const char* name :
       {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"})
    unsetenv(name);
  curl_global_init(CURL_GLOBAL_DEFAULT);

  launcher::testing::TestServer server(launcher::testing::TestServer::Scheme::https);
  server.serve("GET", "/ping", launcher::testing::ServerResponse::text(200, kBody));
  const std::string url = server.url("/ping");
  const std::string& ca_pem = server.certificates().ca_pem;
  const std::string roots = std::string(launcher::core::builtin_root_certificates()) + "\n" + ca_pem;
  const std::string ca_file =
      (std::filesystem::temp_directory_path() / ("bench-tls-roots-" + std::to_string(getpid()) + ".pem"))
          .string();
  std::ofstream(ca_file, std::ios::binary) << roots;

  // Warm both paths once (the process's one parse of the built-in roots
  // belongs to start-up, not to each client), then alternate; best of 3.
  if (launcher_clients(url, ca_pem, 1) < 0) return 1;
  double best_client = 1e300, best_handle = 1e300, best_blob = 1e300;
  for (int round = 0; round < 3; ++round) {
    double client = launcher_clients(url, ca_pem, n);
    double handle = one_handle(url, ca_file, n);
    double blob = handle_per_request_with_blob(url, roots, std::max(1, n / 4));
    if (client < 0 || handle < 0 || blob < 0) {
      std::filesystem::remove(ca_file);
      return 1;
    }
    best_client = std::min(best_client, client);
    best_handle = std::min(best_handle, handle);
    best_blob = std::min(best_blob, blob);
  }
  std::filesystem::remove(ca_file);

  std::printf(
      "tls_connect: %d sequential requests over https://127.0.0.1, each on a new connection, best of 3\n", n);
  std::printf("  new launcher client per request   %7.2f ms/request\n", best_client);
  std::printf("  one libcurl handle (baseline)     %7.2f ms/request\n", best_handle);
  std::printf("  new handle, roots as CAINFO_BLOB  %7.2f ms/request\n", best_blob);
  std::printf("  new client over baseline          %7.2f ms  (goal <= 5 ms)\n", best_client - best_handle);
  curl_global_cleanup();
  return 0;
}
