/*
 * Implements the streaming SHA-256 hasher with OpenSSL's EVP interface. Each hasher owns one
 * digest context in context_, which is set up for SHA-256 at construction, fed by update and read
 * once by finish_into. A failure at any step sets failed_; after that, updates are skipped and the
 * result is all zeros or empty text.
 */
#include <openssl/evp.h>

#include <utility>

#include "lib/digest.hpp"
#include "lib/hex.hpp"

namespace launcher::core {

namespace {
EVP_MD_CTX* ctx(void* p) { return static_cast<EVP_MD_CTX*>(p); }
}  // namespace

Sha256::Sha256() {
  EVP_MD_CTX* c = EVP_MD_CTX_new();
  if (!c || EVP_DigestInit_ex(c, EVP_sha256(), nullptr) != 1) failed_ = true;
  context_ = c;
}

// EVP_MD_CTX_free accepts null, so a moved-from hasher needs no check.
Sha256::~Sha256() { EVP_MD_CTX_free(ctx(context_)); }

Sha256::Sha256(Sha256&& other) noexcept
    : context_(std::exchange(other.context_, nullptr)), failed_(other.failed_) {}

Sha256& Sha256::operator=(Sha256&& other) noexcept {
  if (this != &other) {
    EVP_MD_CTX_free(ctx(context_));
    context_ = std::exchange(other.context_, nullptr);
    failed_ = other.failed_;
  }
  return *this;
}

void Sha256::update(const void* data, std::size_t size) {
  if (failed_ || !context_ || size == 0) return;
  if (EVP_DigestUpdate(ctx(context_), data, size) != 1) failed_ = true;
}

bool Sha256::finish_into(Sha256Digest& out) {
  unsigned int length = 0;
  // The length check refuses a digest of any size other than 32 bytes.
  bool ok = !failed_ && context_ &&
            EVP_DigestFinal_ex(ctx(context_), out.data(), &length) == 1 && length == out.size();
  // Set even on success, so a second finish gives zeros or empty text.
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
