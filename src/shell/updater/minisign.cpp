/*
 * Parses minisign public-key and .minisig texts by decoding fixed lines from base64 into
 * fixed-size arrays, then verifies with Ed25519 in two steps. First the signature is checked over
 * the data, either whole or as its BLAKE2b-512 digest when prehashed. Then the global signature is
 * checked over the signature bytes followed by the trusted comment. Data is pulled through a
 * MinisignData reader, so a package file can be hashed piece by piece; the string_view overload
 * feeds the whole buffer in one piece.
 */
#include "shell/updater/minisign.hpp"

#include <cstring>
#include <memory>
#include <vector>

#include "core/base64.hpp"
#include "core/signature.hpp"

namespace launcher::shell::updater {
namespace {

// Splits on '\n' and drops one trailing '\r' per line: "a\r\nb\n" gives {"a", "b"}, since a final
// newline adds no empty line, while blank lines in the middle are kept.
std::vector<std::string_view> lines(std::string_view text) {
  std::vector<std::string_view> out;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    if (line.ends_with('\r')) line.remove_suffix(1);
    out.push_back(line);
    start = end + 1;
  }
  return out;
}

// BLAKE2b-512 of everything `read` hands over, piece by piece.
core::CommandResult<std::string> blake2b512(const MinisignData& read) {
  core::Blake2b512 hasher;
  if (auto done = read([&](std::string_view piece) { hasher.update(piece); }); !done)
    return std::unexpected(done.error());
  const auto digest = hasher.finish();
  return std::string(reinterpret_cast<const char*>(digest.data()), digest.size());
}

constexpr std::string_view malformed_signature = "The update signature is not a valid minisign signature.";
constexpr std::string_view malformed_key = "The update public key is not a valid minisign public key.";

}  // namespace

core::CommandResult<MinisignKey> parse_minisign_key(std::string_view text) {
  auto ls = lines(text);
  std::string_view line;
  for (auto l : ls)
    if (!l.empty() && !l.starts_with("untrusted comment:")) {
      line = l;
      break;
    }
  auto raw = core::base64_decode(line);
  // The 42 decoded bytes are a 2-byte algorithm "Ed", an 8-byte key id, then the 32-byte public
  // key.
  if (!raw || raw->size() != 42 || raw->substr(0, 2) != "Ed") return core::fail(std::string(malformed_key));
  MinisignKey key;
  std::memcpy(key.key_id.data(), raw->data() + 2, 8);
  std::memcpy(key.public_key.data(), raw->data() + 10, 32);
  return key;
}

core::CommandResult<MinisignSignature> parse_minisign_signature(std::string_view text) {
  auto ls = lines(text);
  if (ls.size() < 4 || !ls[0].starts_with("untrusted comment:") || !ls[2].starts_with("trusted comment: "))
    return core::fail(std::string(malformed_signature));
  auto sig = core::base64_decode(ls[1]);
  auto global = core::base64_decode(ls[3]);
  // The 74 decoded signature bytes are 2 algorithm bytes, an 8-byte key id and a 64-byte Ed25519
  // signature.
  if (!sig || sig->size() != 74 || !global || global->size() != 64)
    return core::fail(std::string(malformed_signature));
  MinisignSignature out;
  std::string_view alg = std::string_view(*sig).substr(0, 2);
  if (alg == "ED")
    out.prehashed = true;
  else if (alg != "Ed")
    return core::fail("The update signature uses an unsupported algorithm.");
  std::memcpy(out.key_id.data(), sig->data() + 2, 8);
  std::memcpy(out.signature.data(), sig->data() + 10, 64);
  out.trusted_comment = std::string(ls[2].substr(std::strlen("trusted comment: ")));
  std::memcpy(out.global_signature.data(), global->data(), 64);
  return out;
}

core::CommandResult<void> verify_minisign(const MinisignKey& key, const MinisignSignature& signature,
                                          std::string_view data) {
  // Adapts the in-memory data to a reader that hands it over as a single piece and never fails.
  return verify_minisign(key, signature, [data](const std::function<void(std::string_view)>& take) {
    take(data);
    return core::CommandResult<void>{};
  });
}

core::CommandResult<void> verify_minisign(const MinisignKey& key, const MinisignSignature& signature,
                                          const MinisignData& read) {
  // A key id mismatch fails before any data is read.
  if (key.key_id != signature.key_id)
    return core::fail("The update signature was made with another key than the launcher's update key.");
  // A prehashed signature needs the data once, in pieces; a plain one signs
  // the whole message at once.
  std::string message;
  // When the signature is not prehashed, the whole data is gathered into memory before verifying.
  if (signature.prehashed) {
    auto prehash = blake2b512(read);
    if (!prehash) return std::unexpected(prehash.error());
    message = std::move(*prehash);
  } else if (auto done = read([&](std::string_view piece) { message.append(piece); }); !done) {
    return std::unexpected(done.error());
  }
  if (!core::ed25519_verify(key.public_key, signature.signature, message))
    return core::fail("The update package does not match its signature.");
  // The global signature covers the 64 signature bytes followed by the comment text, tying the
  // comment to this exact signature.
  std::string global(reinterpret_cast<const char*>(signature.signature.data()), 64);
  global += signature.trusted_comment;
  if (!core::ed25519_verify(key.public_key, signature.global_signature, global))
    return core::fail("The update signature's trusted comment does not verify.");
  return {};
}

}  // namespace launcher::shell::updater
