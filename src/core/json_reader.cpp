// The byte-level reader: lexing, skipping, containers and typed reads with
// the reader's messages.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

#include "core/json_reader.hpp"

namespace launcher::core::json_detail {

namespace {


// Whether a number text that the double conversion found out of range is
// too large (rather than too small) for a double.
bool too_large(const char* first, const char* last) {
  if (*first == '-') ++first;
  long magnitude = 0;
  bool found = false;
  long position = 0;  // of the next mantissa digit, relative to the point
  const char* p = first;
  while (p != last && is_ascii_digit(*p)) ++p;
  position = static_cast<long>(p - first) - 1;
  for (const char* q = first; q != last && *q != 'e' && *q != 'E'; ++q) {
    if (*q == '.') continue;
    if (*q != '0' && !found) {
      magnitude = position;
      found = true;
    }
    --position;
  }
  const char* e = std::find_if(first, last, [](char c) { return c == 'e' || c == 'E'; });
  long exponent = 0;
  if (e != last) {
    ++e;
    bool negative = *e == '-';
    if (*e == '-' || *e == '+') ++e;
    for (; e != last; ++e) exponent = std::min(exponent * 10 + (*e - '0'), 100000L);
    if (negative) exponent = -exponent;
  }
  return found && magnitude + exponent >= 0;
}

}  // namespace

void append_plain_decimal(std::string& out, double value) {
  if (value == 0) {
    out += std::signbit(value) ? "-0.0" : "0.0";
    return;
  }
  const ShortestDigits d = shortest_digits(value);
  if (d.negative) out.push_back('-');
  if (d.point >= d.length) {
    out.append(d.digits, static_cast<std::size_t>(d.length));
    out.append(static_cast<std::size_t>(d.point - d.length), '0');
    out += ".0";
  } else if (d.point > 0) {
    out.append(d.digits, static_cast<std::size_t>(d.point));
    out.push_back('.');
    out.append(d.digits + d.point, static_cast<std::size_t>(d.length - d.point));
  } else {
    out += "0.";
    out.append(static_cast<std::size_t>(-d.point), '0');
    out.append(d.digits, static_cast<std::size_t>(d.length));
  }
}

std::string describe_number(const Number& n) {
  std::string out;
  char buf[24];
  switch (n.kind) {
    case Number::U64: {
      auto r = std::to_chars(buf, buf + sizeof buf, n.u);
      out = "integer `";
      out.append(buf, r.ptr);
      break;
    }
    case Number::I64: {
      auto r = std::to_chars(buf, buf + sizeof buf, n.i);
      out = "integer `";
      out.append(buf, r.ptr);
      break;
    }
    case Number::F64:
      out = "floating point `";
      append_plain_decimal(out, n.f);
      break;
  }
  out.push_back('`');
  return out;
}

JsonError Reader::error_at(std::string_view message, const char* at) const {
  const std::string_view read(begin_, static_cast<std::size_t>(at - begin_));
  const std::size_t nl = read.rfind('\n');
  const std::size_t line_start = nl == std::string_view::npos ? 0 : nl + 1;
  JsonError e;
  e.message = std::string(message);
  e.line = 1 + static_cast<std::size_t>(std::count(read.begin(), read.begin() + line_start, '\n'));
  e.column = read.size() - line_start;
  return e;
}

bool Reader::fail(std::string_view message) {
  error_ = error_at(message, p_);
  return false;
}

bool Reader::fail_peek(std::string_view message) {
  error_ = error_at(message, p_ == end_ ? p_ : p_ + 1);
  return false;
}

bool Reader::ident(std::string_view rest) {
  for (char expected : rest) {
    if (p_ == end_) return fail("EOF while parsing a value");
    if (*p_++ != expected) return fail("expected ident");
  }
  return true;
}

bool Reader::scan_number(bool skipping, bool& is_float) {
  using namespace std::string_view_literals;
  const std::string_view at_end = skipping ? "invalid number"sv : "EOF while parsing a value"sv;
  is_float = false;
  if (p_ == end_) return fail(at_end);
  const char first = *p_++;
  if (first == '0') {
    if (p_ != end_ && is_ascii_digit(*p_)) return fail_peek("invalid number");
  } else if (first >= '1' && first <= '9') {
    while (p_ != end_ && is_ascii_digit(*p_)) ++p_;
  } else {
    return fail("invalid number");
  }
  if (p_ != end_ && *p_ == '.') {
    ++p_;
    is_float = true;
    if (p_ == end_) return fail_peek(at_end);
    if (!is_ascii_digit(*p_)) return fail_peek("invalid number");
    while (p_ != end_ && is_ascii_digit(*p_)) ++p_;
  }
  if (p_ != end_ && (*p_ == 'e' || *p_ == 'E')) {
    ++p_;
    is_float = true;
    if (p_ != end_ && (*p_ == '+' || *p_ == '-')) ++p_;
    if (p_ == end_) return fail(at_end);
    if (!is_ascii_digit(*p_++)) return fail("invalid number");
    while (p_ != end_ && is_ascii_digit(*p_)) ++p_;
  }
  return true;
}

bool Reader::signed_number(int c, Number& out) {
  const bool positive = c != '-';
  if (!positive) {
    eat();
  } else if (!is_ascii_digit(c)) {
    return fail_peek("expected value");
  }
  return number(out, positive);
}

bool Reader::number(Number& out, bool positive) {
  const char* start = positive ? p_ : p_ - 1;
  bool is_float;
  if (!scan_number(false, is_float)) return false;
  if (!is_float) {
    std::uint64_t v = 0;
    const char* digits = positive ? start : start + 1;
    const auto r = std::from_chars(digits, p_, v);
    if (r.ec == std::errc()) {
      constexpr std::uint64_t min_magnitude = std::uint64_t{1} << 63;
      if (positive) {
        out.kind = Number::U64;
        out.u = v;
        return true;
      }
      if (v != 0 && v <= min_magnitude) {  // -0 and anything below i64 are doubles
        out.kind = Number::I64;
        out.i = v == min_magnitude ? std::numeric_limits<std::int64_t>::min()
                                   : -static_cast<std::int64_t>(v);
        return true;
      }
    }
  }
  double d = 0;
  const auto r = std::from_chars(start, p_, d);
  if (r.ec == std::errc::result_out_of_range) {
    if (too_large(start, p_)) return fail("number out of range");
    d = positive ? 0.0 : -0.0;
  }
  out.kind = Number::F64;
  out.f = d;
  return true;
}

bool Reader::colon() {
  const int c = peek_ws();
  if (c == ':') {
    eat();
    return true;
  }
  return fail_peek(c < 0 ? "EOF while parsing an object" : "expected `:`");
}

bool Reader::enter() {
  if (--depth_ == 0) return fail_peek("recursion limit exceeded");
  return true;
}

int Reader::seq_next(bool& first) {
  int c = peek_ws();
  if (c == ']') return 0;
  if (c == ',' && !first) {
    eat();
    c = peek_ws();
  } else if (c < 0) {
    return fail_peek("EOF while parsing a list"), -1;
  } else if (first) {
    first = false;
  } else {
    return fail_peek("expected `,` or `]`"), -1;
  }
  if (c == ']') return fail_peek("trailing comma"), -1;
  if (c < 0) return fail_peek("EOF while parsing a value"), -1;
  return 1;
}

int Reader::map_next(bool& first) {
  int c = peek_ws();
  if (c == '}') return 0;
  if (c == ',' && !first) {
    eat();
    c = peek_ws();
  } else if (c < 0) {
    return fail_peek("EOF while parsing an object"), -1;
  } else if (first) {
    first = false;
  } else {
    return fail_peek("expected `,` or `}`"), -1;
  }
  if (c == '"') {
    eat();
    return 1;
  }
  if (c == '}') return fail_peek("trailing comma"), -1;
  if (c < 0) return fail_peek("EOF while parsing a value"), -1;
  return fail_peek("key must be a string"), -1;
}

bool Reader::end_seq() {
  const int c = peek_ws();
  if (c == ']') {
    eat();
    return true;
  }
  if (c == ',') {
    eat();
    return fail_peek(peek_ws() == ']' ? "trailing comma" : "trailing characters");
  }
  return fail_peek(c < 0 ? "EOF while parsing a list" : "trailing characters");
}

bool Reader::end_map() {
  const int c = peek_ws();
  if (c == '}') {
    eat();
    return true;
  }
  if (c == ',') return fail_peek("trailing comma");
  return fail_peek(c < 0 ? "EOF while parsing an object" : "trailing characters");
}

bool Reader::finish() {
  if (peek_ws() >= 0) return fail_peek("trailing characters");
  return true;
}

bool Reader::skip_value() {
  if (const char* after = quick_skip(p_, end_)) {
    p_ = after;
    return true;
  }
  return careful_skip();
}

// Skipped values nest without a depth limit: an explicit stack of open
// brackets keeps any depth off the call stack.
bool Reader::careful_skip() {
  frames_.clear();
  for (;;) {
    const int c = peek_ws();
    if (c < 0) return fail_peek("EOF while parsing a value");
    char frame = 0;
    bool is_float;
    switch (c) {
      case 'n':
        eat();
        if (!ident("ull")) return false;
        break;
      case 't':
        eat();
        if (!ident("rue")) return false;
        break;
      case 'f':
        eat();
        if (!ident("alse")) return false;
        break;
      case '-':
        eat();
        if (!scan_number(true, is_float)) return false;
        break;
      case '"':
        eat();
        if (!scan_string(nullptr, false)) return false;
        break;
      case '[':
      case '{':
        eat();
        frame = static_cast<char>(c);
        break;
      default:
        if (!is_ascii_digit(c)) return fail_peek("expected value");
        if (!scan_number(true, is_float)) return false;
    }
    bool accept_comma = frame == 0;
    if (frame == 0) {
      if (frames_.empty()) return true;
      frame = frames_.back();
      frames_.pop_back();
    }
    for (;;) {
      const int d = peek_ws();
      if (d == ',' && accept_comma) {
        eat();
        break;
      }
      if ((d == ']' && frame == '[') || (d == '}' && frame == '{')) {
        eat();
        if (frames_.empty()) return true;
        frame = frames_.back();
        frames_.pop_back();
        accept_comma = true;
        continue;
      }
      if (d < 0)
        return fail_peek(frame == '[' ? "EOF while parsing a list" : "EOF while parsing an object");
      if (accept_comma)
        return fail_peek(frame == '[' ? "expected `,` or `]`" : "expected `,` or `}`");
      break;
    }
    if (frame == '{') {
      const int d = peek_ws();
      if (d != '"') return fail_peek(d < 0 ? "EOF while parsing an object" : "key must be a string");
      eat();
      if (!scan_string(nullptr, false) || !colon()) return false;
    }
    frames_.push_back(frame);
  }
}

bool Reader::invalid_type(std::string_view expected) {
  const int c = peek_ws();
  std::string found;
  switch (c) {
    case 'n':
      eat();
      if (!ident("ull")) return false;
      found = "null";
      break;
    case 't':
      eat();
      if (!ident("rue")) return false;
      found = "boolean `true`";
      break;
    case 'f':
      eat();
      if (!ident("alse")) return false;
      found = "boolean `false`";
      break;
    case '"': {
      eat();
      std::string s;
      if (!string(s)) return false;
      found = "string ";
      append_quoted(found, s);
      break;
    }
    case '[':
      found = "sequence";
      break;
    case '{':
      found = "map";
      break;
    default: {
      Number n;
      if (!signed_number(c, n)) return false;
      found = describe_number(n);
    }
  }
  std::string message = "invalid type: ";
  message.append(found).append(", expected ").append(expected);
  return fail(message);
}

bool Reader::read_text(std::string& out) {
  const int c = peek_ws();
  if (c < 0) return fail_peek("EOF while parsing a value");
  if (c != '"') return invalid_type("a string");
  eat();
  out.clear();
  return string(out);
}

bool Reader::read_bool(bool& out) {
  const int c = peek_ws();
  if (c < 0) return fail_peek("EOF while parsing a value");
  if (c != 't' && c != 'f') return invalid_type("a boolean");
  eat();
  out = c == 't';
  return ident(out ? "rue" : "alse");
}

bool Reader::read_unsigned(std::uint64_t& out, std::uint64_t max, std::string_view expected) {
  const int c = peek_ws();
  if (c < 0) return fail_peek("EOF while parsing a value");
  const bool positive = c != '-';
  if (!positive)
    eat();
  else if (!is_ascii_digit(c))
    return invalid_type(expected);
  Number n;
  if (!number(n, positive)) return false;
  if (n.kind == Number::U64 && n.u <= max) {
    out = n.u;
    return true;
  }
  std::string message = n.kind == Number::F64 ? "invalid type: " : "invalid value: ";
  message.append(describe_number(n)).append(", expected ").append(expected);
  return fail(message);
}

bool Reader::read_u32(std::uint32_t& out) {
  std::uint64_t v;
  if (!read_unsigned(v, std::numeric_limits<std::uint32_t>::max(), "u32")) return false;
  out = static_cast<std::uint32_t>(v);
  return true;
}

bool Reader::read_u64(std::uint64_t& out) {
  return read_unsigned(out, std::numeric_limits<std::uint64_t>::max(), "u64");
}

bool Reader::read_text_list(std::vector<std::string>& out) {
  const int c = peek_ws();
  if (c < 0) return fail_peek("EOF while parsing a value");
  if (c != '[') return invalid_type("a sequence");
  if (!enter()) return false;
  eat();
  out.clear();
  bool first = true;
  for (;;) {
    const int s = seq_next(first);
    if (s < 0) return false;
    if (s == 0) break;
    if (!read_text(out.emplace_back())) return false;
  }
  leave();
  return end_seq();
}

}  // namespace launcher::core::json_detail
