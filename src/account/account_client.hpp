#pragma once
// The account server's three exchanges and the rule that turns its replies
// into "go on" or the player's error text.
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "core/command_error.hpp"
#include "core/context.hpp"
#include "core/json_value.hpp"
#include "core/records.hpp"

namespace launcher::account {

inline constexpr std::string_view session_expired_text =
    "SESSION_EXPIRED: Sign in to the launcher again. Your account and installed game are still "
    "here.";

// A JSON object of string members, e.g. {{"sessionType", "game"}, {"token", token}}.
core::JsonValue json_string_object(
    std::initializer_list<std::pair<std::string_view, std::string_view>> members);

// POST /api/v1.7.0-beta/player/getinfo with `body`, a JSON object whose members
// are written in ascending byte order of their keys. Sign-in sends `email`,
// `password`, `sessionType` "launcher"; the game launch sends `sessionType`
// "game" and `token`.
core::CommandResult<core::AuthResponse> request_account_session(const core::Context& context,
                                                                core::JsonValue body);

// GET /api/v1.7.0-beta/player/account with the account token as bearer.
core::CommandResult<core::AccountResponse> fetch_account(const core::Context& context,
                                                         std::string_view token);

// POST /api/v1.7.0-beta/player/discord/verification-code with the body "{}".
// Answers the whole reply body once account_server_error has let it through.
core::CommandResult<std::string> request_verification_code(const core::Context& context,
                                                           std::string_view token);

// Absent: the reply is a success and its body may be parsed. Present: the
// command's error text.
std::optional<std::string> account_server_error(std::uint16_t status, std::string_view body);

}  // namespace launcher::account
