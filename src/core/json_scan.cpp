// Scanning strings: the plain runs between quotes, backslashes and control
// characters, their UTF-8 check, escapes, and the quick skip of undeclared
// values. Runs are searched sixteen bytes at a time with SSE2 (every x86-64
// target has it), else eight in a word.
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <string_view>

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#define LAUNCHER_JSON_SSE2 1
#endif

#include "core/hex.hpp"
#include "core/json_reader.hpp"
#include "core/utf8.hpp"

namespace launcher::core::json_detail {

namespace {

constexpr std::uint64_t highs = 0x8080808080808080ULL;

bool is_special(unsigned char c) { return c == '"' || c == '\\' || c < 0x20; }

// Inline here, where the quick skip calls it for every string.
inline const char* special(const char* p, const char* end, bool& high) {
#ifdef LAUNCHER_JSON_SSE2
  const __m128i quote = _mm_set1_epi8('"');
  const __m128i backslash = _mm_set1_epi8('\\');
  const __m128i control = _mm_set1_epi8(0x1F);
  unsigned seen = 0;
  while (end - p >= 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i hit =
        _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, quote), _mm_cmpeq_epi8(v, backslash)),
                     _mm_cmpeq_epi8(_mm_min_epu8(v, control), v));  // v <= 0x1F
    const auto mask = static_cast<unsigned>(_mm_movemask_epi8(hit));
    const auto top = static_cast<unsigned>(_mm_movemask_epi8(v));
    if (mask) {
      const int at = std::countr_zero(mask);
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
    const std::uint64_t q = v ^ (ones * '"');
    const std::uint64_t b = v ^ (ones * '\\');
    const std::uint64_t hit =
        (((q - ones) & ~q) | ((b - ones) & ~b) | ((v - ones * 0x20) & ~v)) & highs;
    if (hit) break;  // the byte loop finds the exact place
    seen |= v;
    p += 8;
  }
  high = (seen & highs) != 0;
#endif
  for (; p != end; ++p) {
    const auto c = static_cast<unsigned char>(*p);
    if (is_special(c)) break;
    if (c >= 0x80) high = true;
  }
  return p;
}

}  // namespace

const char* find_special(const char* p, const char* end, bool& high) {
  return special(p, end, high);
}

namespace {

// The first byte from s on that is not ASCII, or e.
const unsigned char* skip_ascii(const unsigned char* s, const unsigned char* e) {
#ifdef LAUNCHER_JSON_SSE2
  for (; e - s >= 16; s += 16) {
    const auto top = static_cast<unsigned>(
        _mm_movemask_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s))));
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
  if (q == end_ || (*q != '"' && *q != '\\') || (high && !utf8_valid(p_, q))) return nullptr;
  return q;
}

// A string without escapes is its own bytes: no copy for a key, one exact
// copy for a text. One with escapes is decoded in a buffer kept across
// strings; its first run, already checked, is taken as it is.
bool Reader::decode_string(const char* run_end) {
  scratch_.clear();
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
  if (*p == '-' && ++p == end) return nullptr;
  if (*p == '0') {
    ++p;
    if (p != end && is_ascii_digit(*p)) return nullptr;
  } else if (!(p = quick_digits(p, end))) {
    return nullptr;
  }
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
  if (p == end || *p != '"' || !(p = quick_string(p + 1, end))) return nullptr;
  p = skip_ws(p, end);
  if (p == end || *p != ':') return nullptr;
  return p + 1;
}

}  // namespace

// Well-formed values up to 64 levels deep, in one tight loop over the bytes:
// one bit per open bracket tells an object from an array.
const char* quick_skip(const char* p, const char* const end) {
  std::uint64_t objects = 0;
  int depth = 0;
  for (;;) {
    p = skip_ws(p, end);
    if (p == end) return nullptr;
    switch (*p) {
      case '"':
        p = quick_string(p + 1, end);
        break;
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
      if (depth == 0) return p;
      p = skip_ws(p, end);
      if (p == end) return nullptr;
      const bool object = objects & 1;
      if (*p == ',') {
        p = skip_ws(p + 1, end);
        if (object && !(p = quick_key(p, end))) return nullptr;
        break;
      }
      if (*p != (object ? '}' : ']')) return nullptr;
      ++p;
      objects >>= 1;
      --depth;
    }
  }
}

}  // namespace launcher::core::json_detail
