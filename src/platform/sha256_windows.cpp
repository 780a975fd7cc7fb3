/*
 * Backs Sha256State with a BCrypt hash object made from one SHA-256 provider, which is opened on
 * first use and kept for the process. BCryptHashData takes a ULONG length, so update feeds the
 * data in chunks of at most 1 << 30 bytes. Any failure turns later updates into no-ops and makes
 * finish return false.
 */
#include <windows.h>
#include <bcrypt.h>

#include <algorithm>

#include "platform/sha256.hpp"

namespace launcher::platform {

namespace {

// One provider for the process; BCrypt allows its use from every thread.
BCRYPT_ALG_HANDLE sha256_provider() {
  static const BCRYPT_ALG_HANDLE provider = [] {
    BCRYPT_ALG_HANDLE h = nullptr;
    // BCrypt returns an NTSTATUS, where a negative value is an error. A failed open leaves the
    // provider null for good, so every later hash fails.
    if (BCryptOpenAlgorithmProvider(&h, BCRYPT_SHA256_ALGORITHM, nullptr, 0) < 0) return BCRYPT_ALG_HANDLE{};
    return h;
  }();
  return provider;
}

BCRYPT_HASH_HANDLE hash(void* p) { return static_cast<BCRYPT_HASH_HANDLE>(p); }

BCRYPT_HASH_HANDLE new_hash() {
  BCRYPT_HASH_HANDLE h = nullptr;
  BCRYPT_ALG_HANDLE provider = sha256_provider();
  if (!provider || BCryptCreateHash(provider, &h, nullptr, 0, nullptr, 0, 0) < 0) return nullptr;
  return h;
}

}  // namespace

void release_sha256_state(void* state) noexcept { BCryptDestroyHash(hash(state)); }

Sha256State::Sha256State() : state_(new_hash()) {
  if (!state_) failed_ = true;
}

void Sha256State::update(const void* data, std::size_t size) {
  auto* bytes = static_cast<PUCHAR>(const_cast<void*>(data));
  while (!failed_ && state_ && size > 0) {
    const ULONG chunk = static_cast<ULONG>(std::min<std::size_t>(size, 1u << 30));
    if (BCryptHashData(hash(state_.get()), bytes, chunk, 0) < 0) failed_ = true;
    bytes += chunk;
    size -= chunk;
  }
}

bool Sha256State::finish(Sha256Digest& out) {
  bool ok = !failed_ && state_ && BCryptFinishHash(hash(state_.get()), out.data(), out.size(), 0) >= 0;
  failed_ = true;
  return ok;
}

}  // namespace launcher::platform
