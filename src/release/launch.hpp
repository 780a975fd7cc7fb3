#pragma once
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "account/auth_state.hpp"
#include "core/command_error.hpp"
#include "core/context.hpp"

namespace launcher::release {

// Starts the installed runtime with the client's address and a fresh game
// session token for the signed-in player, once both files match the record.
core::CommandResult<void> launch_game(const core::Context& context, account::AuthState& auth,
                                      std::string language);

// The file's SHA-256 as 64 lowercase hexadecimal digits, read through one
// 64 KiB buffer.
core::CommandResult<std::string> sha256_file(const std::filesystem::path& path);

// The client address the runtime receives: the file address of the client
// path, then "?token=...&language=..." form-encoded, the language lowered by
// ASCII rules. Nothing when the path has no file address.
std::optional<std::string> game_client_address(const std::filesystem::path& client_path,
                                               std::string_view game_token, std::string_view language);

}  // namespace launcher::release
