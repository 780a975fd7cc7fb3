#pragma once
// A general JSON value and the strict reader that makes one (RFC 8259, one
// pass over bytes).
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/command_error.hpp"

namespace launcher::core {

struct JsonError {
  std::string message;
  std::size_t line = 1;
  std::size_t column = 0;
  // message + " at line L column C"
  std::string text() const;
};

enum class JsonKind { Null, Bool, Number, String, Array, Object };

struct JsonMember;

// A general JSON value, for command arguments and for server answers read loosely.
struct JsonValue {
  JsonKind kind = JsonKind::Null;
  bool boolean = false;
  std::string text;  // the string's value, or a number's source text
  std::vector<JsonValue> items;
  // A vector of std::pair<std::string, JsonValue> would instantiate the pair while
  // JsonValue is incomplete, which only some compilers let pass.
  std::vector<JsonMember> members;

  const JsonValue* find(std::string_view key) const;
  // JSON pointer ("/errorDetails/status").
  const JsonValue* pointer(std::string_view path) const;
  bool is_string() const { return kind == JsonKind::String; }
  std::optional<std::int64_t> as_i64() const;
  std::optional<std::uint64_t> as_u64() const;
};

// An object's member; named like a pair's halves so it reads like one.
struct JsonMember {
  std::string first;
  JsonValue second;
};

std::expected<JsonValue, JsonError> parse_json(std::string_view input);

// Typed reads of a value with the reader's messages, e.g.
// "invalid type: string \"yes\", expected a boolean".
CommandResult<std::string> json_as_string(const JsonValue& value);
CommandResult<bool> json_as_bool(const JsonValue& value);

}  // namespace launcher::core
