#include "core/digest.hpp"

#include "core/hex.hpp"

namespace launcher::core {

void Sha256::update(const void* data, std::size_t size) { state_.update(data, size); }

Sha256Digest Sha256::finish() {
  Sha256Digest out{};
  if (!state_.finish(out)) out.fill(0);
  return out;
}

std::string Sha256::finish_hex() {
  Sha256Digest digest{};
  // An empty text never equals a 64-digit digest, so a broken backend fails closed.
  if (!state_.finish(digest)) return {};
  return to_lower_hex(digest);
}

std::string sha256_hex(std::string_view bytes) {
  Sha256 hasher;
  hasher.update(bytes);
  return hasher.finish_hex();
}

}  // namespace launcher::core
