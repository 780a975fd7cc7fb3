#pragma once
// Verification of minisign signatures (Ed25519, plain or over a BLAKE2b-512
// prehash) against a minisign public key.
#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "core/command_error.hpp"

namespace launcher::shell::updater {

struct MinisignKey {
  std::array<std::uint8_t, 8> key_id{};
  std::array<std::uint8_t, 32> public_key{};
};

struct MinisignSignature {
  bool prehashed = false;  // "ED": the signature is over BLAKE2b-512 of the data
  std::array<std::uint8_t, 8> key_id{};
  std::array<std::uint8_t, 64> signature{};
  std::string trusted_comment;
  std::array<std::uint8_t, 64> global_signature{};
};

// `text` is a public-key file ("untrusted comment: ..." then the key line), or the key line alone.
core::CommandResult<MinisignKey> parse_minisign_key(std::string_view text);
// `text` is a .minisig file.
core::CommandResult<MinisignSignature> parse_minisign_signature(std::string_view text);

// The signature over `data` by `key`, and its global signature over the trusted comment.
core::CommandResult<void> verify_minisign(const MinisignKey& key, const MinisignSignature& signature,
                                          std::string_view data);

// Data too large to hold: hands every piece, in order, to the function it is
// given, or fails with its own text.
using MinisignData = std::function<core::CommandResult<void>(const std::function<void(std::string_view)>&)>;
core::CommandResult<void> verify_minisign(const MinisignKey& key, const MinisignSignature& signature,
                                          const MinisignData& read);

}  // namespace launcher::shell::updater
