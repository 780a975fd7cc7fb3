/*
 * Parses JSON text into JsonValue trees and writes values back as compact JSON text. A Reader
 * walks one input with a cursor shared by all its methods: value builds a tree, recursing on
 * brackets under a depth limit; skip_value passes over a value using its own stack; and the read_*
 * methods take one typed value, phrasing a mismatch as "invalid type" or "invalid value". Every
 * failure stores one JsonError whose line and column come from the cursor's position. Numbers are
 * kept as their source text and classified again on demand by number_of. Repeated object keys are
 * merged as each object's members are complete.
 */
#include "lib/json.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <unordered_map>

#include "lib/json_reader.hpp"

namespace launcher::core {

namespace json_detail {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Returns -1 for a non-hex byte, which hex4 reports as an invalid escape.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

// First byte that ends a plain run of a string: a quote, a backslash or a
// control character. `high` tells whether the run holds non-ASCII bytes.
const char* find_special(const char* p, const char* end, bool& high) {
  constexpr std::uint64_t ones = 0x0101010101010101ULL;
  constexpr std::uint64_t highs = 0x8080808080808080ULL;
  std::uint64_t seen = 0;
  // Scans eight bytes at a time. (x - 0x01..) & ~x sets a byte's high bit where that byte of x is
  // zero, so it flags quotes and backslashes after the XORs, and the third term flags bytes below
  // 0x20. A hit only says the word needs a closer look.
  while (end - p >= 8) {
    std::uint64_t v;
    std::memcpy(&v, p, 8);
    const std::uint64_t q = v ^ (ones * '"');
    const std::uint64_t b = v ^ (ones * '\\');
    const std::uint64_t hit =
        (((q - ones) & ~q) | ((b - ones) & ~b) | ((v - ones * 0x20) & ~v)) & highs;
    if (hit) break;  // the byte loop finds the exact place
    seen |= v;
    p += 8;
  }
  // `seen` holds only the words passed whole; the byte loop rescans the word that hit and adds its
  // own high bytes.
  high = (seen & highs) != 0;
  for (; p != end; ++p) {
    const auto c = static_cast<unsigned char>(*p);
    if (c == '"' || c == '\\' || c < 0x20) break;
    if (c >= 0x80) high = true;
  }
  return p;
}

namespace {

// Strict UTF-8 check. Lead bytes C2–DF, E0–EF and F0–F4 take 1, 2 and 3 continuation bytes, and
// lo/hi narrow the second byte to rule out overlong forms (E0, F0), surrogates (ED) and code
// points past U+10FFFF (F4). C0, C1, F5 and up, and stray continuation bytes fail as leads.
bool utf8_valid(const char* first, const char* last) {
  auto s = reinterpret_cast<const unsigned char*>(first);
  auto e = reinterpret_cast<const unsigned char*>(last);
  while (s < e) {
    const unsigned c = *s;
    if (c < 0x80) {
      ++s;
      continue;
    }
    std::ptrdiff_t n;
    unsigned lo = 0x80, hi = 0xBF;
    if (c >= 0xC2 && c <= 0xDF) {
      n = 1;
    } else if (c >= 0xE0 && c <= 0xEF) {
      n = 2;
      if (c == 0xE0) lo = 0xA0;
      if (c == 0xED) hi = 0x9F;  // no UTF-16 surrogates
    } else if (c >= 0xF0 && c <= 0xF4) {
      n = 3;
      if (c == 0xF0) lo = 0x90;
      if (c == 0xF4) hi = 0x8F;
    } else {
      return false;
    }
    // The lead needs n more bytes before e. E.g. an E2 lead with only two bytes left gives e - s
    // == 2 <= 2, a cut-off sequence.
    if (e - s <= n) return false;
    if (s[1] < lo || s[1] > hi) return false;
    for (std::ptrdiff_t i = 2; i <= n; ++i)
      if (s[i] < 0x80 || s[i] > 0xBF) return false;
    s += n + 1;
  }
  return true;
}

// Takes code points up to 0x10FFFF, as escape produces. E.g. U+00E9 gives C3 A9, and U+1F600 gives
// F0 9F 98 80.
void append_utf8(std::string& out, std::uint32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

// A found string as the messages quote it: quotes, backslashes and control
// characters escaped, everything else as it stands (the text is valid UTF-8).
void append_quoted(std::string& out, std::string_view s) {
  out.push_back('"');
  for (std::size_t i = 0; i < s.size();) {
    const auto c = static_cast<unsigned char>(s[i]);
    std::uint32_t cp = c;
    std::size_t len = 1;
    // Only two-byte sequences are decoded, which is enough to spot the C1 controls U+0080–U+009F.
    // Longer sequences are copied whole by their lead byte's length, which relies on the text
    // being valid UTF-8.
    if (c >= 0xC0 && c < 0xE0 && i + 1 < s.size()) {
      cp = ((c & 0x1Fu) << 6) | (s[i + 1] & 0x3Fu);
      len = 2;
    } else if (c >= 0xE0) {
      len = c < 0xF0 ? 3 : 4;
    }
    switch (cp) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\t': out += "\\t"; break;
      case '\r': out += "\\r"; break;
      case '\n': out += "\\n"; break;
      case 0: out += "\\0"; break;
      default:
        if (cp < 0x20 || cp == 0x7F || (cp >= 0x80 && cp < 0xA0)) {
          char buf[8];
          auto r = std::to_chars(buf, buf + sizeof buf, cp, 16);
          out += "\\u{";
          out.append(buf, r.ptr);
          out += '}';
        } else {
          out.append(s.substr(i, len));
        }
    }
    i += len;
  }
  out.push_back('"');
}

// Whether a number text that the double conversion found out of range is
// too large (rather than too small) for a double.
bool too_large(const char* first, const char* last) {
  if (*first == '-') ++first;
  long magnitude = 0;
  bool found = false;
  long position = 0;  // of the next mantissa digit, relative to the point
  const char* p = first;
  while (p != last && is_digit(*p)) ++p;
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
    // The clamp keeps a very long exponent from overflowing `long`, and it is still far past any
    // double's range.
    for (; e != last; ++e) exponent = std::min(exponent * 10 + (*e - '0'), 100000L);
    if (negative) exponent = -exponent;
  }
  // An all-zero mantissa has no position and counts as too small.
  return found && magnitude + exponent >= 0;
}

// A repeated key keeps its last value, in the place of its first.
void keep_last_of_repeated_keys(std::vector<JsonMember>& members) {
  if (members.size() < 2) return;
  std::unordered_map<std::string_view, std::size_t> first;
  first.reserve(members.size());
  std::size_t kept = 0;
  bool repeated = false;
  // A first pass only looks for a repeat, so an object without one is left untouched and nothing
  // is copied.
  for (std::size_t i = 0; i < members.size(); ++i) {
    auto [it, fresh] = first.try_emplace(members[i].first, i);
    if (!fresh) {
      repeated = true;
      break;
    }
  }
  if (!repeated) return;
  // The views in `first` pointed into `members` and must go before those strings move. In the
  // second pass they point into `unique`, whose reserve means no push_back reallocates it. E.g.
  // {"a":1,"b":2,"a":3} becomes a:3, b:2.
  first.clear();
  std::vector<JsonMember> unique;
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

void append_shortest(std::string& out, double value) {
  // Zero is written directly so its sign is kept: -0.0 or 0.0.
  if (value == 0) {
    out += std::signbit(value) ? "-0.0" : "0.0";
    return;
  }
  char buf[40];
  // Shortest round-trip digits, at most 17 for a double, so `digits` has room.
  const auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
  const char* p = buf;
  if (*p == '-') {
    out.push_back('-');
    ++p;
  }
  char digits[24];
  int len = 0;
  for (; p != r.ptr && *p != 'e'; ++p)
    if (*p != '.') digits[len++] = *p;
  ++p;
  const bool negative = *p == '-';
  if (*p == '-' || *p == '+') ++p;
  int exponent = 0;
  for (; p != r.ptr; ++p) exponent = exponent * 10 + (*p - '0');
  if (negative) exponent = -exponent;
  // The value is 0.DIGITS times ten to the power kk.
  const int kk = exponent + 1;
  // The layout depends on kk. Whole numbers up to 16 digits get ".0": 100 is digits "1", kk 3,
  // giving "100.0". Otherwise kk within the digits places the point: 1234.5 gives "1234.5". Small
  // values down to kk -4 get leading zeros: 0.001 is kk -2, giving "0.001". Everything else is
  // scientific without a plus sign, e.g. "1e17" or "1.5e20".
  if (kk >= len && kk <= 16) {
    out.append(digits, len);
    out.append(static_cast<std::size_t>(kk - len), '0');
    out += ".0";
  } else if (kk > 0 && kk <= 16) {
    out.append(digits, kk);
    out.push_back('.');
    out.append(digits + kk, len - kk);
  } else if (kk > -5 && kk <= 0) {
    out += "0.";
    out.append(static_cast<std::size_t>(-kk), '0');
    out.append(digits, len);
  } else {
    out.push_back(digits[0]);
    if (len > 1) {
      out.push_back('.');
      out.append(digits + 1, len - 1);
    }
    out.push_back('e');
    char ebuf[8];
    const auto er = std::to_chars(ebuf, ebuf + sizeof ebuf, kk - 1);
    out.append(ebuf, er.ptr);
  }
}

// Wording for type and value messages, e.g. integer `-5` or floating point `1.0`.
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
      append_shortest(out, n.f);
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

// Reports at the cursor, i.e. after the bytes already consumed.
bool Reader::fail(std::string_view message) {
  error_ = error_at(message, p_);
  return false;
}

// Counts the byte that peek_ws looked at but did not consume, so the column lands on the offending
// byte. At the end of input nothing is added.
bool Reader::fail_peek(std::string_view message) {
  error_ = error_at(message, p_ == end_ ? p_ : p_ + 1);
  return false;
}

// Matches the rest of a literal whose first byte was eaten. A mismatching byte is consumed first,
// so the column points at it.
bool Reader::ident(std::string_view rest) {
  for (char expected : rest) {
    if (p_ == end_) return fail("EOF while parsing a value");
    if (*p_++ != expected) return fail("expected ident");
  }
  return true;
}

bool Reader::hex4(std::uint32_t& out) {
  // Fewer than four bytes left: the cursor jumps to the end so the EOF error points past the last
  // byte.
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

// After the backslash. `decode` pairs surrogates; a skipped string only
// needs well-formed escapes.
bool Reader::escape(std::string* out, bool decode) {
  if (p_ == end_) return fail("EOF while parsing a string");
  char mapped;
  switch (*p_++) {
    case '"': mapped = '"'; break;
    case '\\': mapped = '\\'; break;
    case '/': mapped = '/'; break;
    case 'b': mapped = '\b'; break;
    case 'f': mapped = '\f'; break;
    case 'n': mapped = '\n'; break;
    case 'r': mapped = '\r'; break;
    case 't': mapped = '\t'; break;
    case 'u': {
      std::uint32_t cp;
      if (!hex4(cp)) return false;
      // When skipping, only the four hex digits need to be well formed; surrogate pairing is not
      // checked.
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
    default:
      return fail("invalid escape");
  }
  if (out) out->push_back(mapped);
  return true;
}

// Bytes that are not UTF-8 are reported once the string is complete, so an
// earlier fault of the string's syntax wins.
bool Reader::scan_string(std::string* out, bool decode) {
  const char* run = p_;
  bool bad_utf8 = false;
  for (;;) {
    bool high = false;
    p_ = find_special(p_, end_, high);
    // UTF-8 is validated per plain run, only when the run has high bytes, and only until the first
    // bad run is found.
    if (high && !bad_utf8 && !utf8_valid(run, p_)) bad_utf8 = true;
    if (p_ == end_) return fail("EOF while parsing a string");
    if (*p_ == '"') {
      if (out) out->append(run, p_);
      ++p_;
      // A bad byte found earlier is reported only now, after the closing quote, so an escape or
      // EOF fault earlier in the string is reported instead.
      return bad_utf8 ? fail("invalid unicode code point") : true;
    }
    if (*p_ == '\\') {
      if (out) out->append(run, p_);
      ++p_;
      if (!escape(out, decode)) return false;
      run = p_;
      continue;
    }
    // The control byte is consumed so the column counts it.
    ++p_;
    return fail("control character (\\u0000-\\u001F) found while parsing a string");
  }
}

bool Reader::string(std::string& out) { return scan_string(&out, true); }

// `out` views scratch_, so it is valid only until the next call of key.
bool Reader::key(std::string_view& out) {
  scratch_.clear();
  if (!scan_string(&scratch_, true)) return false;
  out = scratch_;
  return true;
}

bool Reader::scan_number(bool skipping, bool& is_float) {
  using namespace std::string_view_literals;
  // Input ending inside a number reads as "invalid number" when skipping and as EOF when reading a
  // value.
  const std::string_view at_end = skipping ? "invalid number"sv : "EOF while parsing a value"sv;
  is_float = false;
  if (p_ == end_) return fail(at_end);
  const char first = *p_++;
  if (first == '0') {
    // A leading zero may not be followed by a digit: "01" fails pointing at the 1.
    if (p_ != end_ && is_digit(*p_)) return fail_peek("invalid number");
  } else if (first >= '1' && first <= '9') {
    while (p_ != end_ && is_digit(*p_)) ++p_;
  } else {
    return fail("invalid number");
  }
  if (p_ != end_ && *p_ == '.') {
    ++p_;
    is_float = true;
    if (p_ == end_) return fail_peek(at_end);
    if (!is_digit(*p_)) return fail_peek("invalid number");
    while (p_ != end_ && is_digit(*p_)) ++p_;
  }
  if (p_ != end_ && (*p_ == 'e' || *p_ == 'E')) {
    ++p_;
    is_float = true;
    if (p_ != end_ && (*p_ == '+' || *p_ == '-')) ++p_;
    if (p_ == end_) return fail(at_end);
    if (!is_digit(*p_++)) return fail("invalid number");
    while (p_ != end_ && is_digit(*p_)) ++p_;
  }
  return true;
}

bool Reader::number(Number& out, bool positive) {
  // The cursor is at the first digit. For a negative number the '-' was already eaten, so start
  // backs up one byte to include it.
  const char* start = positive ? p_ : p_ - 1;
  bool is_float;
  if (!scan_number(false, is_float)) return false;
  if (!is_float) {
    std::uint64_t v = 0;
    const char* digits = positive ? start : start + 1;
    const auto r = std::from_chars(digits, p_, v);
    // A positive integer above u64's range fails here and falls through to the double conversion.
    // So do -0 and negatives below -2^63, via the check below.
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
  // Out of range means either overflow, which is an error, or underflow, which becomes a zero with
  // the number's sign. E.g. 1e-400 reads as 0.0.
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
  // depth_ counts down. Reaching zero fails before the bracket is eaten, so the column points at
  // the bracket.
  if (--depth_ == 0) return fail_peek("recursion limit exceeded");
  return true;
}

// Returns 1 when an element follows, 0 at a closing bracket left for end_seq, and -1 after
// failing. `first` is true only before the first element, and a comma is taken only after one;
// e.g. "[1,]" fails with a trailing comma.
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
  // The key's opening quote is eaten here, so key() starts inside the string.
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

// Only whitespace may follow the top-level value.
bool Reader::finish() {
  if (peek_ws() >= 0) return fail_peek("trailing characters");
  return true;
}

// Skipped values nest without a depth limit: an explicit stack of open
// brackets keeps any depth off the call stack.
bool Reader::skip_value() {
  // Each pass reads one scalar or opens one container. The inner loop then closes as many
  // containers as the next bytes end, until a comma or a first element starts the next value.
  // frames_ holds the open brackets outside the current `frame`.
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
        if (!is_digit(static_cast<char>(c))) return fail_peek("expected value");
        if (!scan_number(true, is_float)) return false;
    }
    // Right after an opening bracket no comma is allowed: only an immediate close, an empty
    // container, or a first element may follow.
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
    // Inside an object each element starts with a key and a colon, read here before its value.
    if (frame == '{') {
      const int d = peek_ws();
      if (d != '"') return fail_peek(d < 0 ? "EOF while parsing an object" : "key must be a string");
      eat();
      if (!scan_string(nullptr, false) || !colon()) return false;
    }
    // The current container goes back on the stack before its next value is read. E.g. [[1]]
    // pushes '[' twice, then the scalar's pass pops and closes both.
    frames_.push_back(frame);
  }
}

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
      // enter runs before the bracket is eaten, so a depth failure points at it.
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
        // The key is copied out of scratch_, which the next key() call reuses.
        auto& member = out.members.emplace_back(std::string(k), JsonValue());
        if (!colon() || !value(member.second)) return false;
      }
      leave();
      // Repeats are merged before the closing brace is checked, so find sees each key once.
      keep_last_of_repeated_keys(out.members);
      return end_map();
    }
    default: {
      const bool positive = c != '-';
      if (!positive) {
        eat();
      } else if (!is_digit(static_cast<char>(c))) {
        return fail_peek("expected value");
      }
      // The sign, if any, was eaten above. The value's text runs from the sign through the last
      // digit of the number and is stored verbatim, e.g. -1.50e2 stays as written; number only
      // validates it.
      const char* start = positive ? p_ : p_ - 1;
      Number n;
      if (!number(n, positive)) return false;
      out.kind = JsonKind::Number;
      out.text.assign(start, p_);
      return true;
    }
  }
}

// Builds "invalid type: <found>, expected <expected>" by reading the offending scalar, whose own
// syntax error wins if it is malformed. Containers are named without being read. E.g. "7" where
// read_u32 runs gives: invalid type: string "7", expected u32.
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
      const bool positive = c != '-';
      if (!positive) {
        eat();
      } else if (!is_digit(static_cast<char>(c))) {
        return fail_peek("expected value");
      }
      Number n;
      if (!number(n, positive)) return false;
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

// Only a non-negative integer up to max passes. A float reads as an invalid type, a negative or
// too large integer as an invalid value. E.g. 4294967296 for u32 gives: invalid value: integer
// `4294967296`, expected u32. And 1.0 gives: invalid type: floating point `1.0`.
bool Reader::read_unsigned(std::uint64_t& out, std::uint64_t max, std::string_view expected) {
  const int c = peek_ws();
  if (c < 0) return fail_peek("EOF while parsing a value");
  const bool positive = c != '-';
  if (!positive)
    eat();
  else if (!is_digit(static_cast<char>(c)))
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

// Same bracket and comma handling as value's arrays, with each element required to be a string.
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

}  // namespace json_detail

using json_detail::Number;
using json_detail::Reader;

namespace {

// Classifies a number value's text as the reader does.
std::optional<Number> number_of(const JsonValue& value) {
  if (value.kind != JsonKind::Number || value.text.empty()) return std::nullopt;
  // Re-reads the stored text with a fresh Reader. Text that is not exactly one number yields
  // nullopt, which found_of shows as "number".
  Reader r(value.text);
  Number n;
  const bool positive = value.text[0] != '-';
  // Mirrors value's convention: the sign is eaten before number is called.
  if (!positive) r.eat();
  if (!r.number(n, positive) || !r.finish()) return std::nullopt;
  return n;
}

// Same wording as invalid_type, for a value that has already been parsed.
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
  return {};
}

std::string type_message(const JsonValue& value, std::string_view expected) {
  std::string out = "invalid type: ";
  out.append(found_of(value)).append(", expected ").append(expected);
  return out;
}

}  // namespace

std::string JsonError::text() const {
  return message + " at line " + std::to_string(line) + " column " + std::to_string(column);
}

const JsonValue* JsonValue::find(std::string_view key) const {
  if (kind != JsonKind::Object) return nullptr;
  // A linear scan returning the first match. Parsed objects hold each key once.
  for (const auto& [k, v] : members)
    if (k == key) return &v;
  return nullptr;
}

// Resolves a JSON Pointer. An empty path is the value itself, and each /token steps into a member
// or an array index. ~0 and ~1 decode to ~ and /, while any other ~ is kept as it stands. E.g.
// "/a~1b/0" finds member "a/b" and then its first item.
const JsonValue* JsonValue::pointer(std::string_view path) const {
  if (path.empty()) return this;
  if (path[0] != '/') return nullptr;
  const JsonValue* target = this;
  while (target && !path.empty()) {
    path.remove_prefix(1);
    const std::size_t slash = path.find('/');
    const std::string_view raw = path.substr(0, slash);
    // The rest keeps its leading slash, which the next pass removes.
    path = slash == std::string_view::npos ? std::string_view() : path.substr(slash);
    std::string token;
    for (std::size_t i = 0; i < raw.size(); ++i) {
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
      // E.g. "01", "-1", "+1" and an index at or past the size all give nullptr.
      if (token.empty() || (token[0] == '0' && token.size() > 1) ||
          std::from_chars(token.data(), last, index).ptr != last || index >= target->items.size())
        return nullptr;
      target = &target->items[index];
    } else {
      return nullptr;
    }
  }
  return target;
}

std::optional<std::int64_t> JsonValue::as_i64() const {
  auto n = number_of(*this);
  if (!n) return std::nullopt;
  if (n->kind == Number::I64) return n->i;
  // Integers up to INT64_MAX fit. A float such as 1.0 or a larger integer gives nullopt.
  if (n->kind == Number::U64 && n->u <= static_cast<std::uint64_t>(INT64_MAX))
    return static_cast<std::int64_t>(n->u);
  return std::nullopt;
}

std::optional<std::uint64_t> JsonValue::as_u64() const {
  auto n = number_of(*this);
  if (n && n->kind == Number::U64) return n->u;
  return std::nullopt;
}

std::expected<JsonValue, JsonError> parse_json(std::string_view input) {
  Reader r(input);
  JsonValue value;
  // One value followed only by whitespace; the first error is returned otherwise.
  if (r.value(value) && r.finish()) return value;
  return std::unexpected(r.take_error());
}

std::expected<std::string, std::string> json_as_string(const JsonValue& value) {
  if (value.kind == JsonKind::String) return value.text;
  return std::unexpected(type_message(value, "a string"));
}

std::expected<bool, std::string> json_as_bool(const JsonValue& value) {
  if (value.kind == JsonKind::Bool) return value.boolean;
  return std::unexpected(type_message(value, "a boolean"));
}

void json_write_string(std::string& out, std::string_view text) {
  static constexpr char hex[] = "0123456789abcdef";
  out.push_back('"');
  const char* run = text.data();
  const char* end = run + text.size();
  for (const char* p = run;; ++p) {
    bool high;
    p = json_detail::find_special(p, end, high);
    if (p == end) break;
    const auto c = static_cast<unsigned char>(*p);
    out.append(run, p);
    // The special byte is replaced by its escape. The loop's ++p steps past it, and the next run
    // starts after it.
    run = p + 1;
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\f': out += "\\f"; break;
      case '\r': out += "\\r"; break;
      default: {
        const char u[] = {'\\', 'u', '0', '0', hex[c >> 4], hex[c & 15]};
        out.append(u, sizeof u);
      }
    }
  }
  out.append(run, end);
  out.push_back('"');
}

void json_write_double(std::string& out, double value) {
  // NaN and infinities have no JSON form and are written as null.
  if (!std::isfinite(value)) {
    out += "null";
    return;
  }
  json_detail::append_shortest(out, value);
}

void json_write_u64(std::string& out, std::uint64_t value) {
  char buf[24];
  const auto r = std::to_chars(buf, buf + sizeof buf, value);
  out.append(buf, r.ptr);
}

void json_write_value(std::string& out, const JsonValue& value, JsonKeyOrder order) {
  switch (value.kind) {
    case JsonKind::Null: out += "null"; return;
    case JsonKind::Bool: out += value.boolean ? "true" : "false"; return;
    // Numbers are written from their stored source text, so they keep their form, e.g. 1.50e2.
    case JsonKind::Number: out += value.text; return;
    case JsonKind::String: json_write_string(out, value.text); return;
    case JsonKind::Array:
      out.push_back('[');
      for (std::size_t i = 0; i < value.items.size(); ++i) {
        if (i) out.push_back(',');
        json_write_value(out, value.items[i], order);
      }
      out.push_back(']');
      return;
    case JsonKind::Object: {
      std::vector<const JsonMember*> members;
      members.reserve(value.members.size());
      for (const auto& m : value.members) members.push_back(&m);
      // Sorting pointers leaves the value unchanged. The stable sort keeps equal keys in their
      // stored order.
      if (order == JsonKeyOrder::sorted)
        std::stable_sort(members.begin(), members.end(),
                         [](auto* a, auto* b) { return a->first < b->first; });
      out.push_back('{');
      for (std::size_t i = 0; i < members.size(); ++i) {
        if (i) out.push_back(',');
        json_write_string(out, members[i]->first);
        out.push_back(':');
        json_write_value(out, members[i]->second, order);
      }
      out.push_back('}');
      return;
    }
  }
}

}  // namespace launcher::core
