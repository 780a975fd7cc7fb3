/*
 * Wraps read_argument so that a bad argument rejects the call with the message as a JSON string
 * and yields nothing; the command then just returns. answer() resolves a void result with JSON
 * null or rejects it with the quoted message.
 */
#include "core/command_call.hpp"

namespace launcher::core {

namespace {

template <class Read>
auto argument(Invocation& call, std::string_view key, Read read)
    -> std::optional<typename std::invoke_result_t<Read, const JsonValue&>::value_type> {
  // The call's own name is used as the command in the error text, so the message names what the
  // page invoked.
  auto value = read_argument(call.name, call.args, key, read);
  if (!value) {
    call.reply->reject(json_quoted(value.error().message));
    return std::nullopt;
  }
  return std::move(*value);
}

}  // namespace

std::optional<std::string> string_argument(Invocation& call, std::string_view key) {
  return argument(call, key, json_as_string);
}

std::optional<bool> bool_argument(Invocation& call, std::string_view key) {
  return argument(call, key, json_as_bool);
}

void answer(Invocation& call, CommandResult<void> result) {
  if (result)
    call.reply->resolve("null");
  else
    call.reply->reject(json_quoted(result.error().message));
}

}  // namespace launcher::core
