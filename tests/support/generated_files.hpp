#pragma once
// Generated files (the pattern of support/fake_release_server.hpp) on a
// plain-HTTP server at 127.0.0.1 that makes each body itself: no handler of
// the test runs per request and no request is recorded. For benchmarks: under
// Wine the Linux hub serves them, since a body relayed through the test
// process (support/test_server_windows.cpp) goes far slower than the
// transfer being timed.
//
//   GeneratedFileServer files({{"game.exe", 256 << 20, 1}});
//   auto runtime = files.artifact("game.exe");   // url, size, digest
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/records.hpp"

namespace launcher::testing {

struct GeneratedFile {
  std::string name;
  std::uint64_t size = 0;
  std::uint32_t seed = 0;
};

class GeneratedFileServer {
 public:
  explicit GeneratedFileServer(std::vector<GeneratedFile> files);
  ~GeneratedFileServer();
  GeneratedFileServer(const GeneratedFileServer&) = delete;
  GeneratedFileServer& operator=(const GeneratedFileServer&) = delete;

  std::uint16_t port() const { return port_; }
  // "http://127.0.0.1:PORT/files/NAME"
  std::string url(std::string_view name) const;
  // The file as a manifest artifact: its URL here, its size and its digest.
  core::Artifact artifact(std::string_view name) const;

  struct Impl;

 private:
  std::vector<GeneratedFile> files_;
  std::unique_ptr<Impl> impl_;
  std::uint16_t port_ = 0;
};

}  // namespace launcher::testing
