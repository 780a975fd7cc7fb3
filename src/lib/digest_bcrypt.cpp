/*
 * Implements the streaming SHA-256 hasher with Windows CNG. One algorithm provider serves the
 * whole process, and each hasher owns a hash handle in context_. update feeds that handle, and
 * finish_into reads the 32-byte digest once. Any failure sets failed_; after that, updates are
 * skipped and finishing gives zeros or empty text.
 */
#include <windows.h>
#include <bcrypt.h>

#include <utility>

#include "lib/digest.hpp"
#include "lib/hex.hpp"

namespace launcher::core {

namespace {

// One provider for the process; BCrypt allows its use from every thread.
BCRYPT_ALG_HANDLE sha256_provider() {
  // Opened on first use, and the static is initialised only once even when threads race. A failed
  // open stores a null handle, so every later hasher fails at construction.
  static const BCRYPT_ALG_HANDLE provider = [] {
    BCRYPT_ALG_HANDLE h = nullptr;
    // NTSTATUS values below zero are errors.
    if (BCryptOpenAlgorithmProvider(&h, BCRYPT_SHA256_ALGORITHM, nullptr, 0) < 0) return BCRYPT_ALG_HANDLE{};
    return h;
  }();
  return provider;
}

BCRYPT_HASH_HANDLE hash(void* p) { return static_cast<BCRYPT_HASH_HANDLE>(p); }

}  // namespace

Sha256::Sha256() {
  BCRYPT_HASH_HANDLE h = nullptr;
  BCRYPT_ALG_HANDLE provider = sha256_provider();
  if (!provider || BCryptCreateHash(provider, &h, nullptr, 0, nullptr, 0, 0) < 0) failed_ = true;
  context_ = h;
}

Sha256::~Sha256() {
  if (context_) BCryptDestroyHash(hash(context_));
}

Sha256::Sha256(Sha256&& other) noexcept
    : context_(std::exchange(other.context_, nullptr)), failed_(other.failed_) {}

Sha256& Sha256::operator=(Sha256&& other) noexcept {
  if (this != &other) {
    if (context_) BCryptDestroyHash(hash(context_));
    context_ = std::exchange(other.context_, nullptr);
    failed_ = other.failed_;
  }
  return *this;
}

void Sha256::update(const void* data, std::size_t size) {
  auto* bytes = static_cast<PUCHAR>(const_cast<void*>(data));
  while (!failed_ && context_ && size > 0) {
    // BCryptHashData takes a ULONG length, so large input goes in pieces of at most 2^30 bytes;
    // for example, 3 GiB takes three calls.
    const ULONG chunk = static_cast<ULONG>(std::min<std::size_t>(size, 1u << 30));
    if (BCryptHashData(hash(context_), bytes, chunk, 0) < 0) failed_ = true;
    bytes += chunk;
    size -= chunk;
  }
}

bool Sha256::finish_into(Sha256Digest& out) {
  bool ok = !failed_ && context_ && BCryptFinishHash(hash(context_), out.data(), out.size(), 0) >= 0;
  // Set even on success, so the hasher is spent and a second finish yields zeros or empty text.
  failed_ = true;
  return ok;
}

Sha256Digest Sha256::finish() {
  Sha256Digest out{};
  if (!finish_into(out)) out.fill(0);
  return out;
}

std::string Sha256::finish_hex() {
  Sha256Digest digest{};
  // An empty text never equals a 64-digit digest, so a broken backend fails closed.
  if (!finish_into(digest)) return {};
  return to_lower_hex(digest);
}

std::string sha256_hex(std::string_view bytes) {
  Sha256 hasher;
  hasher.update(bytes);
  return hasher.finish_hex();
}

}  // namespace launcher::core
