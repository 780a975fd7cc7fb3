#pragma once
// SHA-256 for the core, over the platform's hasher (platform/sha256.hpp).
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "platform/sha256.hpp"

namespace launcher::core {

using Sha256Digest = platform::Sha256Digest;

// A streaming SHA-256: feed bytes in order, then finish once.
class Sha256 {
 public:
  void update(const void* data, std::size_t size);
  void update(std::string_view bytes) { update(bytes.data(), bytes.size()); }
  // The digest of everything fed so far (all zero if the backend failed).
  // The hasher is spent afterwards.
  Sha256Digest finish();
  // finish() as 64 lowercase hexadecimal digits; empty if the backend failed.
  std::string finish_hex();

 private:
  platform::Sha256State state_;
};

// SHA-256 of one buffer, as 64 lowercase hexadecimal digits.
std::string sha256_hex(std::string_view bytes);

}  // namespace launcher::core
