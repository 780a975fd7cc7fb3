#pragma once
// A release host for tests: manifests and game files on 127.0.0.1, with the
// faults a real host can show. Files can be generated (any size up to 512 MiB)
// from a deterministic byte pattern, so nothing large is ever stored.
//
//   FakeReleaseServer host;
//   auto runtime = host.add_file("game.exe", "runtime bytes");
//   auto client = host.add_generated("client.bin", 20 << 20, /*seed=*/7);
//   host.set_manifest(FakeReleaseServer::manifest("1.2.0", client, runtime));
//   install_release(context, state, host.manifest_url());
#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/records.hpp"
#include "support/test_server.hpp"

namespace launcher::testing {

// Byte `offset` onward of the pattern with that seed.
void pattern_bytes(std::uint32_t seed, std::uint64_t offset, std::span<char> out);
// The same bytes without a copy: at most `size`, and at most about 1 MiB.
std::string_view pattern_view(std::uint32_t seed, std::uint64_t offset, std::size_t size);
std::string pattern_text(std::uint32_t seed, std::uint64_t size);
// SHA-256 (lowercase hex) of the first `size` bytes of the pattern.
std::string pattern_sha256(std::uint32_t seed, std::uint64_t size);

// How a file is served. What is announced in the manifest stays the true
// size and digest; the faults change only what goes over the wire.
struct ServeOptions {
  int status = 200;
  // Body pieces of these sizes, in order, each its own write; the rest of the
  // body follows in 64 KiB pieces.
  std::vector<std::size_t> pieces;
  std::chrono::milliseconds pause_between_pieces{0};
  // Announce this Content-Length instead of the true one.
  std::optional<std::uint64_t> declared_length;
  // Send no Content-Length (chunked transfer).
  bool no_length = false;
  // Send the body with one byte more, one byte less, or one byte changed.
  bool extra_byte = false;
  bool missing_byte = false;
  bool changed_byte = false;
  // Close the connection once this many body bytes are out.
  std::optional<std::uint64_t> drop_after;
  // Stop sending after this many bytes and wait until the server stops.
  std::optional<std::uint64_t> stall_after;
  std::chrono::milliseconds delay_before_head{0};
};

class FakeReleaseServer {
 public:
  FakeReleaseServer();
  TestServer& server() { return server_; }

  // Serves the bytes at /files/NAME and describes them as an artifact.
  core::Artifact add_file(const std::string& name, std::string bytes, ServeOptions options = {});
  // Serves `size` bytes of the pattern with that seed at /files/NAME.
  core::Artifact add_generated(const std::string& name, std::uint64_t size, std::uint32_t seed,
                               ServeOptions options = {});
  // Replaces how an already added file is served.
  void set_options(const core::Artifact& artifact, ServeOptions options);

  // A valid manifest (schema 1, a "windows" runtime) for these files.
  static core::ReleaseManifest manifest(std::string version, core::Artifact client, core::Artifact runtime);
  static std::string manifest_json(const core::ReleaseManifest& manifest);

  void set_manifest(const core::ReleaseManifest& manifest, std::string path = "/manifest.json");
  void set_manifest_text(std::string text, std::string path = "/manifest.json", ServeOptions options = {});
  std::string manifest_url(std::string_view path = "/manifest.json") const;

  // Requests seen for that path.
  std::size_t requests_for(std::string_view path) const;

 private:
  struct Content {
    std::optional<std::string> bytes;  // else the pattern
    std::uint32_t seed = 0;
    std::uint64_t size = 0;
  };
  void serve(const std::string& path, Content content, ServeOptions options);

  TestServer server_;
  std::vector<std::pair<std::string, Content>> contents_;
};

}  // namespace launcher::testing
