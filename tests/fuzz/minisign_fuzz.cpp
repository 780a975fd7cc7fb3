// The minisign public-key and signature parsers and the verification, with a
// fixed key and two real signatures (prehashed and legacy) over fixed bytes.
// The first byte picks the part: a key text must read back from its own
// encoding; a signature text may verify the signed bytes only when it carries
// exactly one of the real signatures; data verifies only when it is the
// signed bytes.
#include <openssl/evp.h>

#include <array>
#include <string>
#include <string_view>

#include "core/base64.hpp"
#include "fuzz/check.hpp"
#include "shell/updater/minisign.hpp"

namespace {

using namespace launcher::shell::updater;
using launcher::core::base64_decode;

// The key every check verifies against; fixed() requires it to parse before any input is judged.
constexpr std::string_view key_text =
    "untrusted comment: minisign public key 9D1B80FF354FA344\n"
    "RWREo081/4AbnWuhgxW5739TqLxdpaSETLN0QGFskz29qmYr6jDZNqYE\n";
// The bytes both fixed signatures cover; check_signature appends "x" to them to get bytes that no
// parsed signature may verify.
constexpr std::string_view signed_bytes = "signed launcher package bytes\n";
// Both texts must parse and verify over signed_bytes under key_text, which fixed() checks once;
// the second's trusted comment marks it as the legacy one.
constexpr std::array<std::string_view, 2> signature_texts = {
    "untrusted comment: signature from minisign secret key\n"
    "RUREo081/4Abnbp6IDzNIB98OZtNWDgG5ZkfMaEZcztlz4cTHlTclONodOJBCDLONmNFf2Ma/3vGrzIOetidhjFs8elH0i8uYgw=\n"
    "trusted comment: timestamp:1700000000 file:data\n"
    "+YfZzdf+fEsU4Z73EYwV/vTEo+KHRTmqifH+1UI1LibuO5RjPKQcRXf8AYAqj6d1ssFCkkQ9hKyC9zP4muNKAQ==\n",
    "untrusted comment: signature from minisign secret key\n"
    "RWREo081/4AbnQol6FhNuDkPgxEjO/XyT1HaJQKPTOhNKodf0IuQdW5Q12tEVlQHoih23CdFUYOb1wi9YPpShnkbzX0PKxO9CwE=\n"
    "trusted comment: timestamp:1700000000 file:data legacy\n"
    "VDtErAhJc9EYxMiTr9neyJYl8vpfyoHUHp2+Ke+8xDsXemn0kzwcEC1U2rSn9M7fSTD+yHr36u8ebQdHpzACAQ==\n",
};

// Sizes the buffer as 4 per started group of 3 bytes plus one for the NUL EVP_EncodeBlock writes,
// e.g. 5 bytes give 4*((5+2)/3)+1 = 9; resizing to the returned length (8) drops the NUL, and no
// newlines are added.
std::string base64(std::string_view bytes) {
  std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  const int n =
      EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                      reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
  out.resize(static_cast<std::size_t>(n));
  return out;
}

// Signatures count as the same only when all five compared fields agree, so a verifying text that
// parses to anything else is caught.
bool same(const MinisignSignature& a, const MinisignSignature& b) {
  return a.prehashed == b.prehashed && a.key_id == b.key_id && a.signature == b.signature &&
         a.trusted_comment == b.trusted_comment && a.global_signature == b.global_signature;
}

struct Fixed {
  MinisignKey key;
  std::array<MinisignSignature, 2> signatures;
};

// Built once on the first call, so every input is judged against a key and signatures already
// checked to parse and to verify.
const Fixed& fixed() {
  static const Fixed f = [] {
    Fixed out;
    auto key = parse_minisign_key(key_text);
    FUZZ_CHECK(key);
    out.key = *key;
    for (std::size_t i = 0; i < signature_texts.size(); ++i) {
      auto sig = parse_minisign_signature(signature_texts[i]);
      FUZZ_CHECK(sig && verify_minisign(out.key, *sig, signed_bytes));
      out.signatures[i] = *sig;
    }
    return out;
  }();
  return f;
}

void check_key(std::string_view text) {
  auto key = parse_minisign_key(text);
  if (!key) return;
  // Rebuilds the key's raw form as the "Ed" prefix, the key id and the public key, and base64
  // encodes it under a new comment line; parsing that must give back the same id and key.
  std::string raw = "Ed";
  raw.append(reinterpret_cast<const char*>(key->key_id.data()), key->key_id.size());
  raw.append(reinterpret_cast<const char*>(key->public_key.data()), key->public_key.size());
  auto again = parse_minisign_key("untrusted comment: again\n" + base64(raw) + "\n");
  FUZZ_CHECK(again && again->key_id == key->key_id && again->public_key == key->public_key);
}

void check_signature(std::string_view text) {
  auto sig = parse_minisign_signature(text);
  if (!sig) return;
  // Only one of the two fixed signatures may verify the signed bytes; any other parsed text that
  // verifies fails the check.
  if (verify_minisign(fixed().key, *sig, signed_bytes))
    FUZZ_CHECK(same(*sig, fixed().signatures[0]) || same(*sig, fixed().signatures[1]));
  // Whatever parsed, it must not verify bytes that differ from the signed ones.
  FUZZ_CHECK(!verify_minisign(fixed().key, *sig, std::string(signed_bytes) + "x"));
}

void check_data(std::string_view data) {
  // Each fixed signature may verify the input only when the input is exactly signed_bytes.
  for (const auto& sig : fixed().signatures)
    if (verify_minisign(fixed().key, sig, data)) FUZZ_CHECK(data == signed_bytes);
}

// Empty decoded bytes re-encode to empty text, which base64_decode must refuse; any other bytes
// must come back unchanged.
void check_base64(std::string_view text) {
  if (auto raw = base64_decode(text)) {
    auto again = base64_decode(base64(*raw));
    FUZZ_CHECK(raw->empty() ? !again : again && *again == *raw);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Called before the size check, so a broken fixture shows on the first input, even an empty one.
  fixed();
  if (size == 0) return 0;
  const std::string_view rest = launcher::fuzz::bytes(data + 1, size - 1);
  // The first byte modulo 4 picks the part, e.g. '0' (48) gives 0 and '3' (51) gives 3; the rest
  // of the input goes to that part.
  switch (data[0] % 4) {  // '0' to '3' in the seeds
    case 0: check_key(rest); break;
    case 1: check_signature(rest); break;
    case 2: check_data(rest); break;
    case 3: check_base64(rest); break;
  }
  return 0;
}
