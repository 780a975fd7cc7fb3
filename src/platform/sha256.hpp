#pragma once
// The system's SHA-256: BCrypt on Windows; OpenSSL's EVP stands in on POSIX
// (SHA-NI accelerated). Only the two backend files see those libraries.
#include <array>
#include <cstddef>
#include <cstdint>

#include "platform/handle.hpp"

namespace launcher::platform {

using Sha256Digest = std::array<std::uint8_t, 32>;

// Releases the backend's hash object.
void release_sha256_state(void* state) noexcept;

// A streaming SHA-256: feed bytes in order, then finish once. A failure of
// the system's hasher is kept and reported by finish().
class Sha256State {
 public:
  Sha256State();

  void update(const void* data, std::size_t size);
  // Writes the digest of everything fed so far; false if the system's hasher
  // failed at any step. The state is spent afterwards.
  bool finish(Sha256Digest& out);

 private:
  Handle<void*, release_sha256_state> state_;
  bool failed_ = false;
};

}  // namespace launcher::platform
