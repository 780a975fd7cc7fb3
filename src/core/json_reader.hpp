#pragma once
// The byte-level JSON reader under parse_json and the record readers.
// Every read function returns false on failure and leaves the error in the
// reader; the first failure stops reading.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/ascii.hpp"
#include "core/json_value.hpp"
#include "core/json_writer.hpp"

namespace launcher::core::json_detail {

struct Number {
  enum Kind { U64, I64, F64 } kind = U64;
  std::uint64_t u = 0;
  std::int64_t i = 0;
  double f = 0;
};

// "integer `5`", "floating point `1.5`".
std::string describe_number(const Number& n);
// The first quote, backslash or control character from p on (or end);
// `high` tells whether the bytes before it hold any non-ASCII byte.
const char* find_special(const char* p, const char* end, bool& high);
// Whether the bytes are well-formed UTF-8.
bool utf8_valid(const char* first, const char* last);
// The end of the well-formed value at p (after whitespace), or nullptr when
// the value needs the reader's careful skip: a fault, or more than 64 levels.
const char* quick_skip(const char* p, const char* end);
// The same digits written out in full, never with an exponent ("1000.0",
// "0.0000001"), as the reader's messages quote a number.
void append_plain_decimal(std::string& out, double value);

class Reader {
 public:
  explicit Reader(std::string_view input)
      : begin_(input.data()), p_(input.data()), end_(input.data() + input.size()) {}

  // Skips whitespace; returns the next byte, or -1 at the end of the input.
  int peek_ws() {
    while (p_ != end_ && (*p_ == ' ' || *p_ == '\n' || *p_ == '\t' || *p_ == '\r')) ++p_;
    return p_ == end_ ? -1 : static_cast<unsigned char>(*p_);
  }
  void eat() { ++p_; }

  // Record a failure at the bytes read so far, or including the next byte.
  bool fail(std::string_view message);
  bool fail_peek(std::string_view message);
  JsonError take_error() { return std::move(error_); }

  // Lexical pieces. `string` and `key` start after the opening quote;
  // `number` after the minus sign of a negative number.
  bool ident(std::string_view rest);
  bool string(std::string& out);    // replaces what `out` held
  bool key(std::string_view& out);  // valid until the next string is read
  bool number(Number& out, bool positive);
  // A number whose first byte `c` is next (not eaten): a minus sign or a
  // digit; anything else fails with "expected value".
  bool signed_number(int c, Number& out);
  bool colon();
  bool skip_value();
  bool value(JsonValue& out);

  // Containers: `*_next` gives 1 when an element (or a key, its quote eaten)
  // follows, 0 at the closing bracket (not eaten), -1 on failure.
  bool enter();  // before eating '[' or '{'
  void leave() { ++depth_; }
  int seq_next(bool& first);
  int map_next(bool& first);
  bool end_seq();
  bool end_map();
  bool finish();  // only whitespace may follow

  // Typed values with the reader's type messages.
  bool read_text(std::string& out);
  bool read_bool(bool& out);
  bool read_u32(std::uint32_t& out);
  bool read_u64(std::uint64_t& out);
  bool read_text_list(std::vector<std::string>& out);
  // Fails with "invalid type: {found}, expected {expected}" for the value ahead.
  bool invalid_type(std::string_view expected);

 private:
  const char* plain_run() const;
  bool decode_string(const char* run_end);
  bool scan_string(std::string* out, bool decode);
  bool careful_skip();
  bool escape(std::string* out, bool decode);
  bool hex4(std::uint32_t& out);
  bool scan_number(bool skipping, bool& is_float);
  bool read_unsigned(std::uint64_t& out, std::uint64_t max, std::string_view expected);
  JsonError error_at(std::string_view message, const char* at) const;

  const char* begin_;
  const char* p_;
  const char* end_;
  int depth_ = 128;
  std::string scratch_;
  std::string frames_;
  JsonError error_;
};

}  // namespace launcher::core::json_detail
