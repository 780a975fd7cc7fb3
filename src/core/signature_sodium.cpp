/*
 * Backs the signature seam with libsodium: Ed25519 detached verification and an unkeyed BLAKE2b
 * hash with a 64-byte output. Both first call sodium_ready, so if the library fails to initialise,
 * checks return false and digests come out all zero.
 */
#include <sodium.h>

#include "core/signature.hpp"

namespace launcher::core {

namespace {
// sodium_init is thread-safe and idempotent; a failure leaves every check false.
bool sodium_ready() {
  static const bool ready = sodium_init() >= 0;
  return ready;
}
}  // namespace

bool ed25519_verify(std::span<const std::uint8_t, 32> public_key, std::span<const std::uint8_t, 64> signature,
                    std::string_view message) {
  if (!sodium_ready()) return false;
  return crypto_sign_verify_detached(signature.data(), reinterpret_cast<const unsigned char*>(message.data()),
                                     message.size(), public_key.data()) == 0;
}

struct Blake2b512::State {
  crypto_generichash_state hash;
  bool ok = false;
};

Blake2b512::Blake2b512() : state_(std::make_unique<State>()) {
  state_->ok = sodium_ready() && crypto_generichash_init(&state_->hash, nullptr, 0, 64) == 0;
}

Blake2b512::~Blake2b512() = default;

void Blake2b512::update(std::string_view bytes) {
  if (state_->ok)
    state_->ok = crypto_generichash_update(
                     &state_->hash, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()) == 0;
}

Blake2b512Digest Blake2b512::finish() {
  Blake2b512Digest out{};
  if (!state_->ok || crypto_generichash_final(&state_->hash, out.data(), out.size()) != 0) out.fill(0);
  // Clearing ok makes a second finish, or any later update, yield an all-zero digest instead of
  // touching the finalised state.
  state_->ok = false;
  return out;
}

}  // namespace launcher::core
