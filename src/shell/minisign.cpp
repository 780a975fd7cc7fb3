/*
 * Parses minisign public keys and signatures and verifies data against them with OpenSSL's Ed25519
 * and BLAKE2b-512. A key is the first non-comment line, decoding to 42 bytes. A signature is four
 * lines: an untrusted comment, a 74-byte signature, a trusted comment and a 64-byte global
 * signature. Verification first checks that both key ids match. It then checks the data signature
 * over the data or its BLAKE2b-512 digest, and last the global signature over the signature bytes
 * plus the trusted comment. The data can arrive piece by piece through a MinisignData reader.
 */
#include "shell/minisign.hpp"

#include <openssl/evp.h>

#include <cstring>
#include <memory>
#include <vector>

namespace launcher::shell {
namespace {

// Splits on '\n' and strips one trailing '\r' per line: "a\r\n\nb\n" gives "a", "", "b". A final
// newline adds no empty line, and empty text gives no lines.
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

// sig must point at 64 bytes. Ed25519 takes no separate digest, so the digest arguments are null
// and the message is verified in one shot. Any OpenSSL failure yields false.
bool ed25519_verify(const std::array<std::uint8_t, 32>& public_key, const std::uint8_t* sig,
                    std::string_view message) {
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> pkey(
      EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, public_key.data(), public_key.size()),
      EVP_PKEY_free);
  if (!pkey) return false;
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  if (!ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, pkey.get()) != 1)
    return false;
  return EVP_DigestVerify(ctx.get(), sig, 64, reinterpret_cast<const unsigned char*>(message.data()),
                          message.size()) == 1;
}

// BLAKE2b-512 of everything `read` hands over, piece by piece.
std::expected<std::string, std::string> blake2b512(const MinisignData& read) {
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  // ok records the first OpenSSL failure; once it is false, later pieces skip the update, and the
  // final check reports the mismatch text.
  bool ok = ctx && EVP_DigestInit_ex(ctx.get(), EVP_blake2b512(), nullptr) == 1;
  if (auto done = read([&](std::string_view piece) {
        ok = ok && EVP_DigestUpdate(ctx.get(), piece.data(), piece.size()) == 1;
      });
      !done)
    return std::unexpected(done.error());
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  if (!ok || EVP_DigestFinal_ex(ctx.get(), md, &len) != 1)
    return std::unexpected(std::string("The update package does not match its signature."));
  // The result is the raw 64-byte digest, which becomes the message the prehashed signature signs.
  return std::string(reinterpret_cast<char*>(md), len);
}

constexpr std::string_view malformed_signature = "The update signature is not a valid minisign signature.";
constexpr std::string_view malformed_key = "The update public key is not a valid minisign public key.";

}  // namespace

std::expected<std::string, std::string> base64_decode(std::string_view text) {
  std::string clean;
  for (char c : text)
    if (c != '\n' && c != '\r') clean += c;
  // After CR and LF are stripped, the text must be non-empty and a multiple of 4 long.
  if (clean.empty() || clean.size() % 4 != 0) return std::unexpected(std::string("invalid base64 length"));
  for (std::size_t i = 0; i < clean.size(); ++i) {
    char c = clean[i];
    bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
              c == '+' || c == '/' || (c == '=' && i >= clean.size() - 2);
    if (!ok) return std::unexpected("invalid base64 character at offset " + std::to_string(i));
  }
  // A '=' in the second-to-last position requires a '=' in the last one, so "AB=C" fails.
  if (clean[clean.size() - 2] == '=' && clean.back() != '=')
    return std::unexpected(std::string("invalid base64 padding"));
  std::string out(clean.size() / 4 * 3, '\0');
  int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                          reinterpret_cast<const unsigned char*>(clean.data()),
                          static_cast<int>(clean.size()));
  if (n < 0) return std::unexpected(std::string("invalid base64"));
  std::size_t pad = clean.ends_with("==") ? 2 : clean.ends_with('=') ? 1 : 0;
  // EVP_DecodeBlock writes 3 bytes per 4 characters, counting padding, so the pad is removed
  // afterwards: "QUI=" gives n = 3 and pad 1, leaving "AB".
  out.resize(static_cast<std::size_t>(n) - pad);
  return out;
}

std::expected<MinisignKey, std::string> parse_minisign_key(std::string_view text) {
  auto ls = lines(text);
  std::string_view line;
  // Takes the first non-empty line that is not an untrusted comment. If there is none, line stays
  // empty and the decode fails.
  for (auto l : ls)
    if (!l.empty() && !l.starts_with("untrusted comment:")) {
      line = l;
      break;
    }
  auto raw = base64_decode(line);
  // Layout: 2 bytes "Ed", then an 8-byte key id at offset 2 and a 32-byte key at offset 10, 42
  // bytes in all.
  if (!raw || raw->size() != 42 || raw->substr(0, 2) != "Ed")
    return std::unexpected(std::string(malformed_key));
  MinisignKey key;
  std::memcpy(key.key_id.data(), raw->data() + 2, 8);
  std::memcpy(key.public_key.data(), raw->data() + 10, 32);
  return key;
}

std::expected<MinisignSignature, std::string> parse_minisign_signature(std::string_view text) {
  auto ls = lines(text);
  // Lines must sit at fixed positions 0 to 3; any further lines are ignored.
  if (ls.size() < 4 || !ls[0].starts_with("untrusted comment:") ||
      !ls[2].starts_with("trusted comment: "))
    return std::unexpected(std::string(malformed_signature));
  auto sig = base64_decode(ls[1]);
  auto global = base64_decode(ls[3]);
  // 74 bytes = 2-byte algorithm + 8-byte key id + 64-byte signature; the global signature is
  // exactly 64 bytes.
  if (!sig || sig->size() != 74 || !global || global->size() != 64)
    return std::unexpected(std::string(malformed_signature));
  MinisignSignature out;
  std::string_view alg = std::string_view(*sig).substr(0, 2);
  // "ED" marks a signature over the BLAKE2b-512 digest of the data, "Ed" one over the data itself;
  // any other value is refused.
  if (alg == "ED")
    out.prehashed = true;
  else if (alg != "Ed")
    return std::unexpected(std::string("The update signature uses an unsupported algorithm."));
  std::memcpy(out.key_id.data(), sig->data() + 2, 8);
  std::memcpy(out.signature.data(), sig->data() + 10, 64);
  // The trusted comment is the text after the "trusted comment: " prefix, kept exactly for the
  // global check.
  out.trusted_comment = std::string(ls[2].substr(std::strlen("trusted comment: ")));
  std::memcpy(out.global_signature.data(), global->data(), 64);
  return out;
}

std::expected<void, std::string> verify_minisign(const MinisignKey& key,
                                                 const MinisignSignature& signature,
                                                 std::string_view data) {
  // Wraps whole in-memory data as a reader that hands it over in a single piece.
  return verify_minisign(key, signature, [data](const std::function<void(std::string_view)>& take) {
    take(data);
    return std::expected<void, std::string>{};
  });
}

std::expected<void, std::string> verify_minisign(const MinisignKey& key,
                                                 const MinisignSignature& signature,
                                                 const MinisignData& read) {
  // A key id mismatch fails before any data is read.
  if (key.key_id != signature.key_id)
    return std::unexpected(std::string(
        "The update signature was made with another key than the launcher's update key."));
  // A prehashed signature needs the data once, in pieces; a plain one signs
  // the whole message at once.
  std::string message;
  if (signature.prehashed) {
    auto prehash = blake2b512(read);
    if (!prehash) return std::unexpected(prehash.error());
    message = std::move(*prehash);
  } else if (auto done = read([&](std::string_view piece) { message.append(piece); }); !done) {
    return std::unexpected(done.error());
  }
  // The data signature is checked first. The global signature binds the trusted comment to it, and
  // both must verify.
  if (!ed25519_verify(key.public_key, signature.signature.data(), message))
    return std::unexpected(std::string("The update package does not match its signature."));
  std::string global(reinterpret_cast<const char*>(signature.signature.data()), 64);
  global += signature.trusted_comment;
  if (!ed25519_verify(key.public_key, signature.global_signature.data(), global))
    return std::unexpected(std::string("The update signature's trusted comment does not verify."));
  return {};
}

}  // namespace launcher::shell
