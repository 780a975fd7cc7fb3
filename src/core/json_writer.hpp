#pragma once
// The one JSON writer: every record, reply, event and message the launcher
// sends is written through it.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "core/json_value.hpp"

namespace launcher::core {

// Pieces for code that writes into a text of its own.
void json_write_string(std::string& out, std::string_view text);
void json_write_double(std::string& out, double value);  // null when not finite
void json_write_u64(std::string& out, std::uint64_t value);
void json_write_i64(std::string& out, std::int64_t value);
// A general value in the compact form, a number as its text; an object's members
// in ascending byte order of their keys, or in the order they were read.
enum class JsonKeyOrder { sorted, as_read };
void json_write_value(std::string& out, const JsonValue& value, JsonKeyOrder order = JsonKeyOrder::sorted);

// The text as a JSON string: the form of every rejection.
std::string json_quoted(std::string_view text);

enum class JsonLayout {
  compact,   // no whitespace
  indented,  // one member or element a line, two spaces a level, "key": value
};

// Writes one JSON text in order: members and elements as they are given, the
// commas between them put in by the writer.
class JsonWriter {
 public:
  explicit JsonWriter(JsonLayout layout = JsonLayout::compact) : layout_(layout) {}
  // Goes on after what `out` already holds, as at the start of a text.
  explicit JsonWriter(std::string out, JsonLayout layout = JsonLayout::compact)
      : out_(std::move(out)), layout_(layout) {}

  JsonWriter& begin_object() { return open('{'); }
  JsonWriter& end_object() { return close('}'); }
  JsonWriter& begin_array() { return open('['); }
  JsonWriter& end_array() { return close(']'); }
  // An object's member name; its value follows.
  JsonWriter& key(std::string_view name) {
    before_value();
    json_write_string(out_, name);
    if (layout_ == JsonLayout::indented)
      out_.append(": ", 2);
    else
      out_.push_back(':');
    after_key_ = true;
    return *this;
  }

  // A key with nothing to escape, as the record schemas' names are (checked
  // where they are declared): written as it stands.
  JsonWriter& plain_key(std::string_view name) {
    before_value();
    out_.push_back('"');
    out_.append(name);
    if (layout_ == JsonLayout::indented)
      out_.append("\": ", 3);
    else
      out_.append("\":", 2);
    after_key_ = true;
    return *this;
  }

  JsonWriter& null() { return json("null"); }
  JsonWriter& boolean(bool value) { return json(value ? "true" : "false"); }
  JsonWriter& string(std::string_view text) {
    before_value();
    json_write_string(out_, text);
    comma_ = true;
    return *this;
  }
  JsonWriter& u64(std::uint64_t value) {
    before_value();
    json_write_u64(out_, value);
    comma_ = true;
    return *this;
  }
  JsonWriter& i64(std::int64_t value) {
    before_value();
    json_write_i64(out_, value);
    comma_ = true;
    return *this;
  }
  JsonWriter& number(double value) {  // null when not finite
    before_value();
    json_write_double(out_, value);
    comma_ = true;
    return *this;
  }
  JsonWriter& value(const JsonValue& value, JsonKeyOrder order = JsonKeyOrder::sorted) {
    before_value();
    json_write_value(out_, value, order);
    comma_ = true;
    return *this;
  }
  // A complete JSON text written elsewhere (an event's payload, a record).
  JsonWriter& json(std::string_view text) {
    before_value();
    out_.append(text);
    comma_ = true;
    return *this;
  }
  // The text, or null when there is none.
  JsonWriter& maybe_string(const std::optional<std::string>& text) { return text ? string(*text) : null(); }

  void reserve(std::size_t bytes) { out_.reserve(bytes); }
  bool empty() const { return out_.empty(); }
  const std::string& text() const { return out_; }
  std::string take() {
    comma_ = after_key_ = false;
    depth_ = 0;
    return std::move(out_);
  }

 private:
  void before_value() {
    if (after_key_) {
      after_key_ = false;
      return;
    }
    if (comma_) out_.push_back(',');
    if (layout_ == JsonLayout::indented && depth_ > 0) line_break();
  }
  JsonWriter& open(char bracket) {
    before_value();
    out_.push_back(bracket);
    ++depth_;
    comma_ = false;
    return *this;
  }
  JsonWriter& close(char bracket) {
    --depth_;
    // An empty container stays "{}" or "[]" in either layout.
    if (layout_ == JsonLayout::indented && comma_) line_break();
    out_.push_back(bracket);
    comma_ = true;
    return *this;
  }
  void line_break();

  std::string out_;
  JsonLayout layout_;
  bool comma_ = false;      // a value ends where the next one starts
  bool after_key_ = false;  // the next value is a member's
  int depth_ = 0;
};

namespace json_detail {

// A found string as the reader's messages quote it, between double quotes.
void append_quoted(std::string& out, std::string_view s);
// The shortest digits that read back as the same finite, non-zero double:
// the value is 0.DIGITS times ten to the power `point`.
struct ShortestDigits {
  bool negative = false;
  char digits[24];
  int length = 0;
  int point = 0;
};
ShortestDigits shortest_digits(double value);
// The shortest round-trip text of a finite double, in the writer's layout.
void append_shortest(std::string& out, double value);

}  // namespace json_detail

}  // namespace launcher::core
