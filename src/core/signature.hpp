#pragma once
// Ed25519 verification and BLAKE2b-512 behind one seam: the backend file is
// the only one that sees the crypto library (libsodium on every platform;
// Windows' CNG has neither).
#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>

namespace launcher::core {

using Blake2b512Digest = std::array<std::uint8_t, 64>;

// True when `signature` is `public_key`'s Ed25519 signature of `message`.
bool ed25519_verify(std::span<const std::uint8_t, 32> public_key, std::span<const std::uint8_t, 64> signature,
                    std::string_view message);

// Unkeyed BLAKE2b with a 64-byte digest, fed in pieces; finish once.
class Blake2b512 {
 public:
  Blake2b512();
  ~Blake2b512();
  Blake2b512(const Blake2b512&) = delete;
  Blake2b512& operator=(const Blake2b512&) = delete;

  void update(std::string_view bytes);
  // All zero if the backend failed, which no signature then matches.
  Blake2b512Digest finish();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace launcher::core
