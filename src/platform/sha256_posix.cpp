/*
 * Backs Sha256State with an OpenSSL EVP digest context. Any failure sets failed_, after which
 * update does nothing and finish returns false. finish marks the state spent in every case.
 */
#include <openssl/evp.h>

#include "platform/sha256.hpp"

namespace launcher::platform {

namespace {
EVP_MD_CTX* md(void* p) { return static_cast<EVP_MD_CTX*>(p); }
}  // namespace

void release_sha256_state(void* state) noexcept { EVP_MD_CTX_free(md(state)); }

Sha256State::Sha256State() : state_(EVP_MD_CTX_new()) {
  // A null context from EVP_MD_CTX_new also counts as a failure.
  if (!state_ || EVP_DigestInit_ex(md(state_.get()), EVP_sha256(), nullptr) != 1) failed_ = true;
}

void Sha256State::update(const void* data, std::size_t size) {
  if (failed_ || !state_ || size == 0) return;
  if (EVP_DigestUpdate(md(state_.get()), data, size) != 1) failed_ = true;
}

bool Sha256State::finish(Sha256Digest& out) {
  unsigned int length = 0;
  bool ok = !failed_ && state_ && EVP_DigestFinal_ex(md(state_.get()), out.data(), &length) == 1 &&
            length == out.size();
  failed_ = true;
  return ok;
}

}  // namespace launcher::platform
