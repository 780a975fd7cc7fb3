// The general value: parse_json, lookups and typed reads of a read value.
#include "core/json_value.hpp"

#include <charconv>
#include <string>

#include "core/json_reader.hpp"

namespace launcher::core {

using json_detail::Number;
using json_detail::Reader;

namespace {

// Classifies a number value's text as the reader does.
std::optional<Number> number_of(const JsonValue& value) {
  // The stored source text is read again so the number can be classified. A leading '-' is
  // consumed first and passed on as the sign. finish() makes sure the text held nothing beyond one
  // number.
  if (value.kind != JsonKind::Number || value.text.empty()) return std::nullopt;
  Reader r(value.text);
  Number n;
  const bool positive = value.text[0] != '-';
  if (!positive) r.eat();
  if (!r.number(n, positive) || !r.finish()) return std::nullopt;
  return n;
}

// Describes what a value is for type error messages: arrays as "sequence", objects as "map". A
// number whose text no longer classifies falls back to the bare word "number".
std::string found_of(const JsonValue& value) {
  switch (value.kind) {
    case JsonKind::Null: return "null";
    case JsonKind::Bool: return value.boolean ? "boolean `true`" : "boolean `false`";
    case JsonKind::Number: {
      auto n = number_of(value);
      return n ? json_detail::describe_number(*n) : "number";
    }
    case JsonKind::String: {
      std::string out = "string ";
      json_detail::append_quoted(out, value.text);
      return out;
    }
    case JsonKind::Array: return "sequence";
    case JsonKind::Object: return "map";
  }
  // Reached only by a kind value outside the enumerators, and gives an empty description.
  return {};
}

// For example, a null value expected to be "a string" gives "invalid type: null, expected a
// string".
std::string type_message(const JsonValue& value, std::string_view expected) {
  std::string out = "invalid type: ";
  out.append(found_of(value)).append(", expected ").append(expected);
  return out;
}

}  // namespace

std::string JsonError::text() const {
  return message + " at line " + std::to_string(line) + " column " + std::to_string(column);
}

// A linear scan, so the first of two equal keys wins. Any kind other than Object gives null.
const JsonValue* JsonValue::find(std::string_view key) const {
  if (kind != JsonKind::Object) return nullptr;
  for (const auto& [k, v] : members)
    if (k == key) return &v;
  return nullptr;
}

// An empty path means the whole value. Each pass strips the leading '/' and takes the token up to
// the next one, leaving the rest with its '/'. For example, "/a/0" reads token "a" with "/0" left,
// then token "0".
const JsonValue* JsonValue::pointer(std::string_view path) const {
  if (path.empty()) return this;
  if (path[0] != '/') return nullptr;
  const JsonValue* target = this;
  while (target && !path.empty()) {
    path.remove_prefix(1);
    const std::size_t slash = path.find('/');
    const std::string_view raw = path.substr(0, slash);
    path = slash == std::string_view::npos ? std::string_view() : path.substr(slash);
    std::string token;
    for (std::size_t i = 0; i < raw.size(); ++i) {
      // Pairs are decoded left to right, so "~01" becomes "~1" and not "/". A '~' not followed by
      // 0 or 1 is kept as it stands.
      if (raw[i] == '~' && i + 1 < raw.size() && (raw[i + 1] == '0' || raw[i + 1] == '1')) {
        token.push_back(raw[i + 1] == '0' ? '~' : '/');
        ++i;
      } else {
        token.push_back(raw[i]);
      }
    }
    if (target->kind == JsonKind::Object) {
      target = target->find(token);
    } else if (target->kind == JsonKind::Array) {
      // Array indices: decimal digits, no sign, no leading zero.
      std::size_t index = 0;
      const char* last = token.data() + token.size();
      // Refuses "", "01", "-1" and "1a", the last two because from_chars stops before the end. An
      // index at or past the size is also refused.
      if (token.empty() || (token[0] == '0' && token.size() > 1) ||
          std::from_chars(token.data(), last, index).ptr != last || index >= target->items.size())
        return nullptr;
      target = &target->items[index];
    } else {
      // A scalar cannot be stepped into, so any token left over gives null.
      return nullptr;
    }
  }
  return target;
}

// A U64 reading is converted only up to INT64_MAX. For example, 9223372036854775808 gives nullopt,
// as does any other kind of number.
std::optional<std::int64_t> JsonValue::as_i64() const {
  auto n = number_of(*this);
  if (!n) return std::nullopt;
  if (n->kind == Number::I64) return n->i;
  if (n->kind == Number::U64 && n->u <= static_cast<std::uint64_t>(INT64_MAX))
    return static_cast<std::int64_t>(n->u);
  return std::nullopt;
}

std::optional<std::uint64_t> JsonValue::as_u64() const {
  auto n = number_of(*this);
  if (n && n->kind == Number::U64) return n->u;
  return std::nullopt;
}

// The input must hold one value and nothing after it. On failure the reader's message and position
// are returned.
std::expected<JsonValue, JsonError> parse_json(std::string_view input) {
  Reader r(input);
  JsonValue value;
  if (r.value(value) && r.finish()) return value;
  return std::unexpected(r.take_error());
}

CommandResult<std::string> json_as_string(const JsonValue& value) {
  // Strict: a number or bool is never turned into a string, so only the String kind succeeds.
  if (value.kind == JsonKind::String) return value.text;
  return fail(type_message(value, "a string"));
}

CommandResult<bool> json_as_bool(const JsonValue& value) {
  if (value.kind == JsonKind::Bool) return value.boolean;
  return fail(type_message(value, "a boolean"));
}

}  // namespace launcher::core
