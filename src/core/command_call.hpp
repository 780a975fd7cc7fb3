#pragma once
// What every launcher command body needs to read its arguments and give its
// answer.
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "core/arguments.hpp"
#include "core/command_error.hpp"
#include "core/context.hpp"
#include "core/invocation.hpp"
#include "core/json_value.hpp"
#include "core/json_writer.hpp"

namespace launcher::core {

// Launcher-command arguments: on failure the call is rejected and nothing is answered.
std::optional<std::string> string_argument(Invocation& call, std::string_view key);
std::optional<bool> bool_argument(Invocation& call, std::string_view key);

// Answers the call with the result: `write` makes the JSON of a value.
template <class T, class Write>
void answer(Invocation& call, CommandResult<T> result, Write&& write) {
  if (result)
    call.reply->resolve(std::forward<Write>(write)(std::move(*result)));
  else
    call.reply->reject(json_quoted(result.error().message));
}

// A command without a value answers null.
void answer(Invocation& call, CommandResult<void> result);

}  // namespace launcher::core
