/*
 * Serves release files and manifests from a TestServer, where each body is either stored bytes or
 * a slice of one of eight seeded byte patterns built once per process. Adding a file records its
 * Content in contents_ and installs a GET route whose handler applies the ServeOptions faults at
 * request time; set_options finds the content again by path and routes it anew. Artifacts always
 * carry the size and digest of the true content, so wire faults show up only at the client.
 * manifest_json writes the manifest JSON by hand.
 */
#include "support/fake_release_server.hpp"

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>

#include "core/digest.hpp"
#include "core/json_value.hpp"
#include "core/json_writer.hpp"

namespace launcher::testing {

namespace {

// A prime period, so the pattern never lines up with piece sizes.
constexpr std::size_t period = 1'048'573;

// One of eight patterns, twice over, so any run of up to one period is
// contiguous. Made once and kept; seeds share them at different offsets.
const char* pattern_block(std::uint32_t seed) {
  // Seeds equal modulo 8 share one block; pattern_view still tells them apart through its
  // seed-dependent start.
  seed %= 8;
  static std::mutex mutex;
  static std::map<std::uint32_t, std::unique_ptr<char[]>> blocks;
  // The lock covers lookup and first fill, so concurrent first calls for one seed build the block
  // only once.
  std::lock_guard lock(mutex);
  // A new seed inserts an empty pointer that is filled below; the heap array never moves, so the
  // returned pointer stays valid after the lock is released.
  auto& block = blocks[seed];
  if (!block) {
    block = std::make_unique<char[]>(2 * period);
    std::uint64_t x = 0x9E3779B97F4A7C15ull ^ (std::uint64_t{seed} * 0xD1B54A32D192ED03ull);
    // Each step of this shift-and-xor generator yields one byte, bits 32 to 39 of the state.
    for (std::size_t i = 0; i < period; ++i) {
      x ^= x << 13, x ^= x >> 7, x ^= x << 17;
      block[i] = static_cast<char>(x >> 32);
    }
    // The second copy lets any window that starts in the first period and spans at most one period
    // be read without wrapping.
    std::memcpy(block.get() + period, block.get(), period);
  }
  return block.get();
}

constexpr std::size_t default_piece = 256 * 1024;

}  // namespace

std::string_view pattern_view(std::uint32_t seed, std::uint64_t offset, std::size_t size) {
  // Seeds sharing a block start at different points: seed 9 uses block 1 and, at offset 0, starts
  // at 71271. Since start is below period and the length is capped at period, the view never runs
  // past the 2 * period block.
  std::size_t start = static_cast<std::size_t>((offset + seed * 7919ull) % period);
  return {pattern_block(seed) + start, std::min(size, period)};
}

void pattern_bytes(std::uint32_t seed, std::uint64_t offset, std::span<char> out) {
  std::size_t done = 0;
  // Each run is at most one period, so larger spans take several runs, each continuing at offset +
  // done.
  while (done < out.size()) {
    std::string_view run = pattern_view(seed, offset + done, out.size() - done);
    std::memcpy(out.data() + done, run.data(), run.size());
    done += run.size();
  }
}

std::string pattern_text(std::uint32_t seed, std::uint64_t size) {
  std::string text(size, '\0');
  pattern_bytes(seed, 0, text);
  return text;
}

std::string pattern_sha256(std::uint32_t seed, std::uint64_t size) {
  core::Sha256 hasher;
  // Hashes run by run straight from the cached block, so even a large file is digested without
  // being built.
  for (std::uint64_t offset = 0; offset < size;) {
    std::string_view run =
        pattern_view(seed, offset, static_cast<std::size_t>(std::min<std::uint64_t>(period, size - offset)));
    hasher.update(run);
    offset += run.size();
  }
  return hasher.finish_hex();
}

FakeReleaseServer::FakeReleaseServer() = default;

core::Artifact FakeReleaseServer::add_file(const std::string& name, std::string bytes, ServeOptions options) {
  // The digest and size are those of the true bytes, whatever faults the options add on the wire.
  core::Artifact artifact{.url = server_.url("/files/" + name),
                          .sha256 = core::sha256_hex(bytes),
                          .sizeBytes = bytes.size(),
                          .fileName = name};
  Content content{.bytes = std::move(bytes), .seed = 0, .size = artifact.sizeBytes};
  serve("/files/" + name, std::move(content), std::move(options));
  return artifact;
}

core::Artifact FakeReleaseServer::add_generated(const std::string& name, std::uint64_t size,
                                                std::uint32_t seed, ServeOptions options) {
  core::Artifact artifact{.url = server_.url("/files/" + name),
                          .sha256 = pattern_sha256(seed, size),
                          .sizeBytes = size,
                          .fileName = name};
  // With bytes empty the handler draws from the pattern, so nothing of that size is stored.
  serve("/files/" + name, Content{.bytes = std::nullopt, .seed = seed, .size = size}, std::move(options));
  return artifact;
}

void FakeReleaseServer::set_options(const core::Artifact& artifact, ServeOptions options) {
  std::string path = "/files/" + artifact.fileName;
  // Only a path already in contents_ is served anew; an artifact whose file was never added is
  // ignored.
  for (auto& [p, content] : contents_)
    if (p == path) return serve(path, content, std::move(options));
}

void FakeReleaseServer::serve(const std::string& path, Content content, ServeOptions options) {
  // contents_ keeps one entry per path, overwritten on repeat, so set_options always finds the
  // latest content.
  bool known = false;
  for (auto& [p, c] : contents_)
    if (p == path) c = content, known = true;
  if (!known) contents_.emplace_back(path, content);

  // The handler and stream share one immutable copy, so later changes to contents_ never reach
  // this route.
  auto shared = std::make_shared<const Content>(std::move(content));
  server_.route("GET", path, [shared, options](const ServerRequest&, ServerResponse& res) {
    res.status = options.status;
    res.delay_before_head = options.delay_before_head;
    // Any status of 300 or more sends a short plain-text body and skips every byte fault.
    if (options.status >= 300) {
      res.body = "refused";
      res.set_header("Content-Type", "text/plain");
      return;
    }
    const Content& c = *shared;
    // extra_byte and missing_byte together cancel out; missing_byte on an empty file leaves 0.
    std::uint64_t wire_size = c.size;
    if (options.extra_byte) wire_size += 1;
    if (options.missing_byte && wire_size > 0) wire_size -= 1;
    // The changed byte is the middle one, e.g. byte 5 of a 10-byte file.
    const std::uint64_t changed_at = c.size / 2;

    // Chunked transfer wins over declared_length; otherwise the announced length may differ from
    // what is sent.
    if (options.no_length)
      res.chunked = true;
    else
      res.declared_length = options.declared_length.value_or(wire_size);
    res.set_header("Content-Type", "application/octet-stream");

    res.stream = [shared, options, wire_size, changed_at](ResponseStream& out) {
      const Content& c = *shared;
      std::vector<char> buffer;
      std::uint64_t offset = 0;
      std::size_t piece_index = 0;
      // Bytes stop at whichever of wire_size, drop_after and stall_after comes first.
      std::uint64_t limit = wire_size;
      if (options.drop_after) limit = std::min(limit, *options.drop_after);
      if (options.stall_after) limit = std::min(limit, *options.stall_after);
      while (offset < limit) {
        std::size_t n = piece_index < options.pieces.size() ? options.pieces[piece_index] : default_piece;
        n = static_cast<std::size_t>(std::min<std::uint64_t>(n, limit - offset));
        // The pause comes only between pieces, never before the first; a false sleep ends the
        // stream at once.
        if (piece_index > 0 && options.pause_between_pieces.count() > 0 &&
            !out.sleep(options.pause_between_pieces))
          return false;
        // Bytes past c.size are filler: a 10-byte file with extra_byte sent as one 11-byte piece
        // has real 10, and byte 10 becomes 'x'.
        std::uint64_t real = std::min<std::uint64_t>(n, offset < c.size ? c.size - offset : 0);
        bool changed = options.changed_byte && changed_at >= offset && changed_at < offset + n;
        if (!c.bytes && real == n && !changed) {
          // Straight from the pattern; no copy on the hot path.
          std::string_view run = pattern_view(c.seed, offset, n);
          // A listed piece longer than one period gets a shorter view, so n shrinks and the rest
          // goes out as the next piece.
          n = run.size();
          if (!out.write(run)) return false;
        } else {
          buffer.resize(n);
          if (real > 0) {
            if (c.bytes)
              std::memcpy(buffer.data(), c.bytes->data() + offset, real);
            else
              pattern_bytes(c.seed, offset, std::span<char>(buffer.data(), real));
          }
          for (std::size_t i = real; i < n; ++i) buffer[i] = 'x';
          // Flipping the lowest bit changes the byte whatever its value, so the digest no longer
          // matches.
          if (changed) buffer[changed_at - offset] ^= 0x01;
          if (!out.write(std::string_view(buffer.data(), n))) return false;
        }
        offset += n;
        ++piece_index;
      }
      // After a stall the stream keeps sleeping in 200 ms steps while out.sleep returns true, then
      // returns false without sending the rest.
      if (options.stall_after) {
        while (out.sleep(std::chrono::milliseconds(200))) {
        }
        return false;
      }
      // True only when no drop_after is set or it is at least wire_size, that is, when the whole
      // wire body went out.
      return !options.drop_after || *options.drop_after >= wire_size;
    };
  });
}

core::ReleaseManifest FakeReleaseServer::manifest(std::string version, core::Artifact client,
                                                  core::Artifact runtime) {
  core::ReleaseManifest m;
  m.schemaVersion = 1;
  m.channel = "stable";
  m.version = std::move(version);
  m.publishedAt = "2026-01-02T03:04:05Z";
  m.serverName = "Velmora Test";
  m.releaseNotes = {"First note", "Second note"};
  m.client = std::move(client);
  // Only the windows runtime is set, so the JSON carries a single runtime key.
  m.runtimes.windows = std::move(runtime);
  return m;
}

namespace {
void write_artifact(std::string& out, const core::Artifact& a) {
  out += "{\"url\":";
  core::json_write_string(out, a.url);
  out += ",\"sha256\":";
  core::json_write_string(out, a.sha256);
  out += ",\"sizeBytes\":";
  out += std::to_string(a.sizeBytes);
  out += ",\"fileName\":";
  core::json_write_string(out, a.fileName);
  out += '}';
}
}  // namespace

std::string FakeReleaseServer::manifest_json(const core::ReleaseManifest& m) {
  std::string out = "{\"schemaVersion\":" + std::to_string(m.schemaVersion);
  auto text = [&](const char* key, const std::string& value) {
    out += ",\"";
    out += key;
    out += "\":";
    core::json_write_string(out, value);
  };
  text("channel", m.channel);
  text("version", m.version);
  text("publishedAt", m.publishedAt);
  text("serverName", m.serverName);
  out += ",\"releaseNotes\":[";
  for (std::size_t i = 0; i < m.releaseNotes.size(); ++i) {
    if (i) out += ',';
    core::json_write_string(out, m.releaseNotes[i]);
  }
  out += "],\"client\":";
  write_artifact(out, m.client);
  out += ",\"runtimes\":{";
  bool first = true;
  // Absent runtimes are left out, and first puts commas only between present keys, so a
  // windows-only manifest gives {"windows":{...}}.
  auto runtime = [&](const char* key, const std::optional<core::Artifact>& a) {
    if (!a) return;
    if (!first) out += ',';
    first = false;
    out += '"';
    out += key;
    out += "\":";
    write_artifact(out, *a);
  };
  runtime("windows", m.runtimes.windows);
  runtime("macos", m.runtimes.macos);
  runtime("linux", m.runtimes.linux);
  out += "}}";
  return out;
}

void FakeReleaseServer::set_manifest(const core::ReleaseManifest& manifest, std::string path) {
  // Uses default ServeOptions; faults on a manifest need set_manifest_text.
  set_manifest_text(manifest_json(manifest), std::move(path));
}

void FakeReleaseServer::set_manifest_text(std::string text, std::string path, ServeOptions options) {
  Content content{.bytes = std::move(text), .seed = 0, .size = 0};
  // The size is read from the stored bytes because text is moved-from by now.
  content.size = content.bytes->size();
  serve(path, std::move(content), std::move(options));
}

std::string FakeReleaseServer::manifest_url(std::string_view path) const { return server_.url(path); }

// Counts every recorded request whose path equals `path` exactly, whatever its method.
std::size_t FakeReleaseServer::requests_for(std::string_view path) const {
  std::size_t n = 0;
  for (const auto& request : server_.requests())
    if (request.path == path) ++n;
  return n;
}

}  // namespace launcher::testing
