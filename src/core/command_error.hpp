#pragma once
#include <expected>
#include <string>
#include <string_view>
#include <utility>

#include "platform/os_error.hpp"

namespace launcher::core {

// One English sentence for the player; a wrapped failure is "Fixed text: " + cause.
struct CommandError {
  std::string message;
};

template <class T>
using CommandResult = std::expected<T, CommandError>;

inline std::unexpected<CommandError> fail(std::string message) {
  return std::unexpected(CommandError{std::move(message)});
}

inline std::unexpected<CommandError> fail(std::string_view fixed, std::string_view cause) {
  std::string text;
  text.reserve(fixed.size() + 2 + cause.size());
  text.append(fixed).append(": ").append(cause);
  return std::unexpected(CommandError{std::move(text)});
}

// "Fixed text: " + the system's message and code: the one way an OsError
// becomes a CommandError.
inline std::unexpected<CommandError> fail(std::string_view fixed, const platform::OsError& cause) {
  return fail(fixed, cause.text());
}

}  // namespace launcher::core
