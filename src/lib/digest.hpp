#pragma once
// SHA-256 behind one seam: the backend file is the only one that sees the
// crypto library (OpenSSL here, BCrypt on Windows).
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace launcher::core {

using Sha256Digest = std::array<std::uint8_t, 32>;

// A streaming SHA-256: feed bytes in order, then finish once.
class Sha256 {
 public:
  Sha256();
  ~Sha256();
  Sha256(Sha256&& other) noexcept;
  Sha256& operator=(Sha256&& other) noexcept;
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;

  void update(const void* data, std::size_t size);
  void update(std::string_view bytes) { update(bytes.data(), bytes.size()); }
  // The digest of everything fed so far (all zero if the backend failed).
  // The hasher is spent afterwards.
  Sha256Digest finish();
  // finish() as 64 lowercase hexadecimal digits; empty if the backend failed.
  std::string finish_hex();

 private:
  bool finish_into(Sha256Digest& out);
  void* context_ = nullptr;
  bool failed_ = false;
};

// SHA-256 of one buffer, as 64 lowercase hexadecimal digits.
std::string sha256_hex(std::string_view bytes);

}  // namespace launcher::core
