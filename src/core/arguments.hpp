#pragma once
// The one argument reader and the one argument-error text, for the launcher
// commands and the shell's own commands alike.
#include <expected>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "core/command_error.hpp"
#include "core/json_value.hpp"

namespace launcher::core {

// "invalid args `KEY` for command `COMMAND`: CAUSE".
std::string invalid_args_text(std::string_view command, std::string_view key, std::string_view cause);

// Reads member `key` of `args` (an object) with `read`, which answers the
// value or the cause of its refusal. The error is the whole argument-error
// text; a missing member is "command COMMAND missing required key KEY".
template <class Read, class T = typename std::invoke_result_t<Read, const JsonValue&>::value_type>
CommandResult<T> read_argument(std::string_view command, const JsonValue& args, std::string_view key,
                               Read&& read) {
  const JsonValue* value = args.kind == JsonKind::Object ? args.find(key) : nullptr;
  if (!value) {
    std::string cause = "command ";
    cause.append(command).append(" missing required key ").append(key);
    return fail(invalid_args_text(command, key, cause));
  }
  auto result = std::forward<Read>(read)(*value);
  if (!result) return fail(invalid_args_text(command, key, result.error().message));
  return std::move(*result);
}

}  // namespace launcher::core
