// The byte-level reader: lexing, skipping, containers, typed reads with the
// reader's messages, and the general value. Strings are scanned as plain runs
// between quotes, backslashes and control characters, sixteen bytes at a time
// with SSE2 (every x86-64 target has it), else eight in a word; undeclared
// values are skipped by a quick pass first.
#include "core/json_reader.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string_view>
#include <unordered_map>

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
// Selects the 16-byte vector paths in special and skip_ascii; without it they work eight bytes in
// a word.
#define LAUNCHER_JSON_SSE2 1
#endif

#include "core/hex.hpp"
#include "core/utf8.hpp"

namespace launcher::core::json_detail {

namespace {

// Whether a number text that the double conversion found out of range is
// too large (rather than too small) for a double.
bool too_large(const char* first, const char* last) {
  // Finds the power of ten of the first nonzero digit and adds the exponent. In "123.4e306", '1'
  // is at 2, so 2 + 306 >= 0 is too large. In "0.00012e-400", '1' is at -4, so -404 < 0 is too
  // small.
  if (*first == '-') ++first;
  long magnitude = 0;
  bool found = false;
  long position = 0;  // of the next mantissa digit, relative to the point
  const char* p = first;
  while (p != last && is_ascii_digit(*p)) ++p;
  // The first integer digit sits at one less than the integer digit count, e.g. 2 for "123".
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
    // The exponent is capped at 100000 so a very long exponent cannot overflow the long.
    for (; e != last; ++e) exponent = std::min(exponent * 10 + (*e - '0'), 100000L);
    if (negative) exponent = -exponent;
  }
  return found && magnitude + exponent >= 0;
}

}  // namespace

// Writes the digits of shortest_digits with no exponent, placing the point by d.point. For digits
// "15", a point of 3 gives "150.0", 1 gives "1.5", and -1 gives "0.015".
void append_plain_decimal(std::string& out, double value) {
  // Zero is written by hand so that negative zero keeps its sign.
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

// Gives the wording that type and value errors quote, such as "integer `42`" or "floating point
// `1.5`". Twenty-four bytes hold any 64-bit integer with its sign.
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

// Points one past the byte not yet consumed, so the column names it just as fail does after
// consuming it; at the end of input it stays at the end.
bool Reader::fail_peek(std::string_view message) {
  error_ = error_at(message, p_ == end_ ? p_ : p_ + 1);
  return false;
}

// The first letter is already consumed; each remaining byte must match, and running out is
// reported as EOF rather than a mismatch.
bool Reader::ident(std::string_view rest) {
  for (char expected : rest) {
    if (p_ == end_) return fail("EOF while parsing a value");
    if (*p_++ != expected) return fail("expected ident");
  }
  return true;
}

// Checks the JSON number grammar and moves p_ past it. When skipping, a number cut off by the end
// of input is reported as "invalid number". `is_float` is set by a fraction or an exponent.
bool Reader::scan_number(bool skipping, bool& is_float) {
  using namespace std::string_view_literals;
  const std::string_view at_end = skipping ? "invalid number"sv : "EOF while parsing a value"sv;
  is_float = false;
  if (p_ == end_) return fail(at_end);
  const char first = *p_++;
  // A leading zero may not be followed by another digit, so "01" fails.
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
  // `c` is the peeked byte: a minus is consumed here, and anything else must be a digit.
  const bool positive = c != '-';
  if (!positive) {
    eat();
  } else if (!is_ascii_digit(c)) {
    return fail_peek("expected value");
  }
  return number(out, positive);
}

bool Reader::number(Number& out, bool positive) {
  // For a negative number the minus was already eaten, so the text starts one byte back and
  // includes it.
  const char* start = positive ? p_ : p_ - 1;
  bool is_float;
  if (!scan_number(false, is_float)) return false;
  if (!is_float) {
    std::uint64_t v = 0;
    const char* digits = positive ? start : start + 1;
    // An integer too large for 64 bits fails this conversion and falls through to the double path.
    const auto r = std::from_chars(digits, p_, v);
    if (r.ec == std::errc()) {
      // 2^63 is the magnitude of the smallest i64; negating it as an i64 would overflow, so it is
      // written as the minimum. "-9223372036854775808" becomes an I64, and "-9223372036854775809"
      // becomes an F64.
      constexpr std::uint64_t min_magnitude = std::uint64_t{1} << 63;
      if (positive) {
        out.kind = Number::U64;
        out.u = v;
        return true;
      }
      if (v != 0 && v <= min_magnitude) {  // -0 and anything below i64 are doubles
        out.kind = Number::I64;
        out.i = v == min_magnitude ? std::numeric_limits<std::int64_t>::min() : -static_cast<std::int64_t>(v);
        return true;
      }
    }
  }
  double d = 0;
  const auto r = std::from_chars(start, p_, d);
  // Out of range: a number too large fails, e.g. "1e400". A number too small becomes a zero of its
  // sign, e.g. "-1e-400" gives -0.0.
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
  // depth_ counts down the levels still allowed; the entry that brings it to zero fails, with the
  // column on the bracket, before the bracket is consumed.
  if (--depth_ == 0) return fail_peek("recursion limit exceeded");
  return true;
}

// Returns 1 when an element follows, with any comma consumed and p_ on the element. It returns 0
// at a ']' left for end_seq to consume, and -1 after recording an error. `first` lets the first
// element come without a comma.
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

// As seq_next, but it also consumes the opening quote of the key, so key() starts inside the
// string.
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
    // The comma is consumed before peeking again, so the error points past it to what follows.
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
  // Only whitespace may follow the top-level value.
  if (peek_ws() >= 0) return fail_peek("trailing characters");
  return true;
}

bool Reader::skip_value() {
  // The quick pass handles well-formed values up to 64 levels deep. For anything else,
  // careful_skip rereads from the same place and either gets through or words the error.
  if (const char* after = quick_skip(p_, end_)) {
    p_ = after;
    return true;
  }
  return careful_skip();
}

// Skipped values nest without a depth limit: an explicit stack of open
// brackets keeps any depth off the call stack.
bool Reader::careful_skip() {
  // frames_ holds the brackets enclosing the current one. Each pass reads one value. A scalar
  // closes back to its enclosing frame. After a comma or an opening bracket, the loop returns for
  // the next element, reading an object's key and colon first.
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
    // Right after an opening bracket no comma may follow, only the closing bracket or the first
    // element.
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
      if (d < 0) return fail_peek(frame == '[' ? "EOF while parsing a list" : "EOF while parsing an object");
      if (accept_comma) return fail_peek(frame == '[' ? "expected `,` or `]`" : "expected `,` or `}`");
      break;
    }
    // The next element of an object starts with its key and colon.
    if (frame == '{') {
      const int d = peek_ws();
      if (d != '"') return fail_peek(d < 0 ? "EOF while parsing an object" : "key must be a string");
      eat();
      if (!scan_string(nullptr, false) || !colon()) return false;
    }
    frames_.push_back(frame);
  }
}

// Reads the value that is actually there to name it in "invalid type: X, expected Y". A bracket is
// named without being read, and an error inside the value takes precedence over the type error.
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
    case '[': found = "sequence"; break;
    case '{': found = "map"; break;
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

// An integer above `max`, or any negative integer, gives "invalid value"; a floating point number
// gives "invalid type". For u32, 4294967296 gives "invalid value: integer `4294967296`, expected
// u32" and 1.5 gives "invalid type: floating point `1.5`, expected u32".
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
  // enter runs before the bracket is consumed, so a depth error points at the bracket itself.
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

// --- scanning strings and skipping values ---

namespace {

// The top bit of each byte of a word.
constexpr std::uint64_t highs = 0x8080808080808080ULL;

bool is_special(unsigned char c) { return c == '"' || c == '\\' || c < 0x20; }

// Inline here, where the quick skip calls it for every string.
inline const char* special(const char* p, const char* end, bool& high) {
#ifdef LAUNCHER_JSON_SSE2
  // Finds the first quote, backslash or control byte from p and sets `high` if any byte before it
  // is 0x80 or above. The control test holds because min(v, 0x1F) == v exactly when v <= 0x1F,
  // compared as unsigned.
  const __m128i quote = _mm_set1_epi8('"');
  const __m128i backslash = _mm_set1_epi8('\\');
  const __m128i control = _mm_set1_epi8(0x1F);
  unsigned seen = 0;
  while (end - p >= 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i hit = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, quote), _mm_cmpeq_epi8(v, backslash)),
                                     _mm_cmpeq_epi8(_mm_min_epu8(v, control), v));  // v <= 0x1F
    const auto mask = static_cast<unsigned>(_mm_movemask_epi8(hit));
    const auto top = static_cast<unsigned>(_mm_movemask_epi8(v));
    if (mask) {
      const int at = std::countr_zero(mask);
      // Only the bytes before the hit count toward `high`.
      seen |= top & ((1u << at) - 1);
      high = seen != 0;
      return p + at;
    }
    seen |= top;
    p += 16;
  }
  high = seen != 0;
#else
  constexpr std::uint64_t ones = 0x0101010101010101ULL;
  std::uint64_t seen = 0;
  while (end - p >= 8) {
    std::uint64_t v;
    std::memcpy(&v, p, 8);
    // q and b are zero in the bytes equal to a quote or a backslash. (x - ones) & ~x sets a byte's
    // top bit for a zero byte, and (v - 0x20 per byte) & ~v sets it for a byte below 0x20.
    const std::uint64_t q = v ^ (ones * '"');
    const std::uint64_t b = v ^ (ones * '\\');
    const std::uint64_t hit = (((q - ones) & ~q) | ((b - ones) & ~b) | ((v - ones * 0x20) & ~v)) & highs;
    if (hit) break;  // the byte loop finds the exact place
    seen |= v;
    p += 8;
  }
  high = (seen & highs) != 0;
#endif
  // Finishes the tail shorter than a block, or finds the exact byte of a word hit; it adds to
  // `high` without resetting it.
  for (; p != end; ++p) {
    const auto c = static_cast<unsigned char>(*p);
    if (is_special(c)) break;
    if (c >= 0x80) high = true;
  }
  return p;
}

}  // namespace

const char* find_special(const char* p, const char* end, bool& high) { return special(p, end, high); }

namespace {

// The first byte from s on that is not ASCII, or e.
const unsigned char* skip_ascii(const unsigned char* s, const unsigned char* e) {
#ifdef LAUNCHER_JSON_SSE2
  // Returns at the first byte with its top bit set, found from the movemask.
  for (; e - s >= 16; s += 16) {
    const auto top =
        static_cast<unsigned>(_mm_movemask_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s))));
    if (top) return s + std::countr_zero(top);
  }
#endif
  for (; e - s >= 8; s += 8) {
    std::uint64_t v;
    std::memcpy(&v, s, 8);
    if (v & highs) break;
  }
  while (s != e && *s < 0x80) ++s;
  return s;
}

}  // namespace

// Skips each ASCII run and validates every non-ASCII sequence with next_utf8 at its offset; the
// first invalid sequence fails.
bool utf8_valid(const char* first, const char* last) {
  const auto* s = reinterpret_cast<const unsigned char*>(first);
  const auto* e = reinterpret_cast<const unsigned char*>(last);
  const std::string_view text(first, static_cast<std::size_t>(last - first));
  while ((s = skip_ascii(s, e)) != e) {
    const auto at = static_cast<std::size_t>(s - reinterpret_cast<const unsigned char*>(first));
    const Utf8Sequence sequence = next_utf8(text, at);
    if (!sequence.valid) return false;
    s += sequence.length;
  }
  return true;
}

bool Reader::hex4(std::uint32_t& out) {
  // With fewer than four bytes left, p_ moves to the end so the EOF error points there.
  if (end_ - p_ < 4) {
    p_ = end_;
    return fail("EOF while parsing a string");
  }
  out = 0;
  for (int i = 0; i < 4; ++i) {
    const int d = hex_value(*p_++);
    if (d < 0) return fail("invalid escape");
    out = out * 16 + static_cast<std::uint32_t>(d);
  }
  return true;
}

namespace {

// What each one-letter escape stands for; 0 for `u` and for faults.
constexpr auto short_escapes = [] {
  // Unlisted bytes stay zero, and no listed escape stands for zero, so a nonzero entry marks a
  // valid one-letter escape.
  std::array<char, 256> table{};
  table['"'] = '"';
  table['\\'] = '\\';
  table['/'] = '/';
  table['b'] = '\b';
  table['f'] = '\f';
  table['n'] = '\n';
  table['r'] = '\r';
  table['t'] = '\t';
  return table;
}();

}  // namespace

// After the backslash of any escape but the one-letter ones, which
// scan_string takes itself: `\u` or a fault. `decode` pairs surrogates; a
// skipped string only needs well-formed escapes.
bool Reader::escape(std::string* out, bool decode) {
  if (p_ == end_) return fail("EOF while parsing a string");
  if (*p_++ != 'u') return fail("invalid escape");
  std::uint32_t cp;
  if (!hex4(cp)) return false;
  if (!decode) return true;
  if (cp >= 0xDC00 && cp <= 0xDFFF) return fail("lone leading surrogate in hex escape");
  if (cp >= 0xD800 && cp <= 0xDBFF) {
    if (p_ == end_) return fail("EOF while parsing a string");
    if (*p_++ != '\\') return fail("unexpected end of hex escape");
    if (p_ == end_) return fail("EOF while parsing a string");
    if (*p_++ != 'u') return fail("unexpected end of hex escape");
    std::uint32_t low;
    if (!hex4(low)) return false;
    if (low < 0xDC00 || low > 0xDFFF) return fail("lone leading surrogate in hex escape");
    cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
  }
  if (out) append_utf8(*out, cp);
  return true;
}

// Bytes that are not UTF-8 are reported once the string is complete, so an
// earlier fault of the string's syntax wins.
bool Reader::scan_string(std::string* out, bool decode) {
  // `run` starts the current stretch of bytes that need no decoding. The first run with invalid
  // UTF-8 sets bad_utf8, which is reported only at the closing quote. With a null `out` nothing is
  // kept.
  const char* run = p_;
  bool bad_utf8 = false;
  for (;;) {
    bool high = false;
    p_ = special(p_, end_, high);
    if (high && !bad_utf8 && !utf8_valid(run, p_)) bad_utf8 = true;
    if (p_ == end_) return fail("EOF while parsing a string");
    if (*p_ == '"') {
      if (out) out->append(run, static_cast<std::size_t>(p_ - run));
      ++p_;
      return bad_utf8 ? fail("invalid unicode code point") : true;
    }
    if (*p_ == '\\') {
      // A one-letter escape goes out with its run in one append: the
      // backslash's place takes the character it stands for.
      if (end_ - p_ >= 2) {
        if (const char mapped = short_escapes[static_cast<unsigned char>(p_[1])]) {
          if (out) {
            // The run is appended with the backslash; that last byte is then overwritten with the
            // escaped character.
            out->append(run, static_cast<std::size_t>(p_ - run) + 1);
            out->back() = mapped;
          }
          p_ += 2;
          run = p_;
          continue;
        }
      }
      if (out) out->append(run, static_cast<std::size_t>(p_ - run));
      ++p_;
      if (!escape(out, decode)) return false;
      run = p_;
      continue;
    }
    // The control byte is consumed first so the error's column names it.
    ++p_;
    return fail("control character (\\u0000-\\u001F) found while parsing a string");
  }
}

// The end of the first run of a string (its closing quote or a backslash),
// or nullptr when the run needs the full scan: a fault, or bytes that are not
// UTF-8 (reported only once the string's syntax has been checked).
const char* Reader::plain_run() const {
  bool high = false;
  const char* q = special(p_, end_, high);
  // The run must end at a quote or a backslash and be valid UTF-8; a run ending at a control byte
  // or at the end of input needs the full scan.
  if (q == end_ || (*q != '"' && *q != '\\') || (high && !utf8_valid(p_, q))) return nullptr;
  return q;
}

// A string without escapes is its own bytes: no copy for a key, one exact
// copy for a text. One with escapes is decoded in a buffer kept across
// strings; its first run, already checked, is taken as it is.
bool Reader::decode_string(const char* run_end) {
  // scratch_ is cleared on each decoded string, so a key view into it lasts only until the next
  // one.
  scratch_.clear();
  // The first run before the backslash is already checked and is copied whole, so scan_string
  // starts at the backslash.
  if (run_end) {
    scratch_.append(p_, static_cast<std::size_t>(run_end - p_));
    p_ = run_end;
  }
  return scan_string(&scratch_, true);
}

bool Reader::string(std::string& out) {
  const char* q = plain_run();
  if (q && *q == '"') {
    out.assign(p_, static_cast<std::size_t>(q - p_));
    p_ = q + 1;
    return true;
  }
  if (!decode_string(q)) return false;
  out.assign(scratch_);
  return true;
}

// The view points into the input for a plain key and into scratch_ for an escaped one; the caller
// copies it before reading on.
bool Reader::key(std::string_view& out) {
  const char* q = plain_run();
  if (q && *q == '"') {
    out = std::string_view(p_, static_cast<std::size_t>(q - p_));
    p_ = q + 1;
    return true;
  }
  if (!decode_string(q)) return false;
  out = scratch_;
  return true;
}

namespace {

const char* skip_ws(const char* p, const char* end) {
  while (p != end && (*p == ' ' || *p == '\n' || *p == '\t' || *p == '\r')) ++p;
  return p;
}

// The quick skip below gives the end of a well-formed piece, or nullptr for
// anything that the careful skip must look at (and word the fault of).

// After the opening quote; escapes need only be well-formed, as in a skip.
const char* quick_string(const char* p, const char* end) {
  // Returns the byte after the closing quote, or nullptr for the end of input, invalid UTF-8 or a
  // malformed escape. Surrogates are not paired, as in a skip.
  for (;;) {
    bool high = false;
    const char* q = special(p, end, high);
    if (q == end || (high && !utf8_valid(p, q))) return nullptr;
    if (*q == '"') return q + 1;
    if (*q != '\\' || end - q < 2) return nullptr;
    if (short_escapes[static_cast<unsigned char>(q[1])]) {
      p = q + 2;
    } else if (q[1] == 'u' && end - q >= 6 && hex_value(q[2]) >= 0 && hex_value(q[3]) >= 0 &&
               hex_value(q[4]) >= 0 && hex_value(q[5]) >= 0) {
      p = q + 6;
    } else {
      return nullptr;
    }
  }
}

const char* quick_digits(const char* p, const char* end) {
  if (p == end || !is_ascii_digit(*p)) return nullptr;
  do ++p;
  while (p != end && is_ascii_digit(*p));
  return p;
}

const char* quick_number(const char* p, const char* end) {
  // Callers reach this with p before end; a lone minus at the end of input returns nullptr.
  if (*p == '-' && ++p == end) return nullptr;
  if (*p == '0') {
    ++p;
    if (p != end && is_ascii_digit(*p)) return nullptr;
  } else if (!(p = quick_digits(p, end))) {
    return nullptr;
  }
  // A point and an exponent each require at least one digit; quick_digits returns nullptr
  // otherwise.
  if (p != end && *p == '.' && !(p = quick_digits(p + 1, end))) return nullptr;
  if (p != end && (*p == 'e' || *p == 'E')) {
    ++p;
    if (p != end && (*p == '+' || *p == '-')) ++p;
    p = quick_digits(p, end);
  }
  return p;
}

const char* quick_literal(const char* p, const char* end, std::string_view word) {
  if (static_cast<std::size_t>(end - p) < word.size() || std::memcmp(p, word.data(), word.size()))
    return nullptr;
  return p + word.size();
}

// A member's key and colon, from its opening quote.
const char* quick_key(const char* p, const char* end) {
  // Returns the byte after the colon, or nullptr for a missing quote, a malformed key or a missing
  // colon.
  if (p == end || *p != '"' || !(p = quick_string(p + 1, end))) return nullptr;
  p = skip_ws(p, end);
  if (p == end || *p != ':') return nullptr;
  return p + 1;
}

}  // namespace

// Well-formed values up to 64 levels deep, in one tight loop over the bytes:
// one bit per open bracket tells an object from an array.
const char* quick_skip(const char* p, const char* const end) {
  // objects keeps one bit per open bracket, with the innermost in the low bit: 1 for an object.
  // Opening shifts it left and closing shifts it right, so "[{" leaves 0b01. Depth stops at 64,
  // the width of the word.
  std::uint64_t objects = 0;
  int depth = 0;
  for (;;) {
    p = skip_ws(p, end);
    if (p == end) return nullptr;
    switch (*p) {
      case '"': p = quick_string(p + 1, end); break;
      case '{':
      case '[': {
        const bool object = *p == '{';
        if (depth == 64) return nullptr;
        objects = objects << 1 | (object ? 1 : 0);
        ++depth;
        p = skip_ws(p + 1, end);
        if (p == end) return nullptr;
        if (*p == (object ? '}' : ']')) {
          ++p;
          objects >>= 1;
          --depth;
          break;
        }
        if (object && !(p = quick_key(p, end))) return nullptr;
        // A container that is not empty goes back to the top of the loop to read its first
        // element; an object's first key has already been read.
        continue;  // the first element
      }
      case 't': p = quick_literal(p, end, "true"); break;
      case 'f': p = quick_literal(p, end, "false"); break;
      case 'n': p = quick_literal(p, end, "null"); break;
      default: p = quick_number(p, end);
    }
    if (!p) return nullptr;
    // After a value: closing brackets, then a comma and the next element.
    for (;;) {
      // At depth zero the top value is complete and its end is returned.
      if (depth == 0) return p;
      p = skip_ws(p, end);
      if (p == end) return nullptr;
      const bool object = objects & 1;
      if (*p == ',') {
        p = skip_ws(p + 1, end);
        if (object && !(p = quick_key(p, end))) return nullptr;
        break;
      }
      // Anything other than a comma or the matching bracket, including a trailing comma, returns
      // nullptr, so careful_skip words the error.
      if (*p != (object ? '}' : ']')) return nullptr;
      ++p;
      objects >>= 1;
      --depth;
    }
  }
}

// --- the general value ---

namespace {

// A repeated key keeps its last value, in the place of its first.
void keep_last_of_repeated_keys(std::vector<JsonMember>& members) {
  // A first pass only looks for a repeat, so the usual object with unique keys is left untouched.
  // With a repeat the members are rebuilt: a:1, b:2, a:3 becomes a:3, b:2.
  if (members.size() < 2) return;
  std::unordered_map<std::string_view, std::size_t> first;
  first.reserve(members.size());
  std::size_t kept = 0;
  bool repeated = false;
  for (std::size_t i = 0; i < members.size(); ++i) {
    auto [it, fresh] = first.try_emplace(members[i].first, i);
    if (!fresh) {
      repeated = true;
      break;
    }
  }
  if (!repeated) return;
  first.clear();
  std::vector<JsonMember> unique;
  // The reserve keeps `unique` from reallocating, so the map's string_views into its keys stay
  // valid while it grows.
  unique.reserve(members.size());
  for (auto& m : members) {
    auto it = first.find(m.first);
    if (it != first.end()) {
      unique[it->second].second = std::move(m.second);
    } else {
      unique.push_back(std::move(m));
      first.emplace(unique.back().first, kept++);
    }
  }
  members = std::move(unique);
}

}  // namespace

// Reads any value into a JsonValue. Containers recurse through enter and leave so the depth limit
// holds.
bool Reader::value(JsonValue& out) {
  const int c = peek_ws();
  if (c < 0) return fail_peek("EOF while parsing a value");
  switch (c) {
    case 'n':
      eat();
      out.kind = JsonKind::Null;
      return ident("ull");
    case 't':
    case 'f':
      eat();
      out.kind = JsonKind::Bool;
      out.boolean = c == 't';
      return ident(c == 't' ? "rue" : "alse");
    case '"':
      eat();
      out.kind = JsonKind::String;
      return string(out.text);
    case '[': {
      if (!enter()) return false;
      eat();
      out.kind = JsonKind::Array;
      bool first = true;
      for (;;) {
        const int s = seq_next(first);
        if (s < 0) return false;
        if (s == 0) break;
        if (!value(out.items.emplace_back())) return false;
      }
      leave();
      return end_seq();
    }
    case '{': {
      if (!enter()) return false;
      eat();
      out.kind = JsonKind::Object;
      bool first = true;
      for (;;) {
        const int s = map_next(first);
        if (s < 0) return false;
        if (s == 0) break;
        std::string_view k;
        if (!key(k)) return false;
        // The key is copied into a std::string before the member's value is read, because reading
        // the value may overwrite scratch_, where the view can point.
        auto& member = out.members.emplace_back(std::string(k), JsonValue());
        if (!colon() || !value(member.second)) return false;
      }
      leave();
      keep_last_of_repeated_keys(out.members);
      return end_map();
    }
    // A number is validated by signed_number and then kept as its source text, minus sign
    // included.
    default: {
      const char* start = p_;
      Number n;
      if (!signed_number(c, n)) return false;
      out.kind = JsonKind::Number;
      out.text.assign(start, static_cast<std::size_t>(p_ - start));
      return true;
    }
  }
}

}  // namespace launcher::core::json_detail
