/*
 * Converts a domain to its ASCII form under UTS #46. The input is decoded from UTF-8 and each code
 * point is mapped through a range table, with Hangul syllables split arithmetically. The result is
 * then put back into NFC by canonical ordering and pairwise composition. The text is split at
 * dots: an "xn--" label is punycode-decoded and must be valid and already in NFC, and every label
 * must pass the status, leading-mark and joiner checks. If any label holds an R, AL or AN code
 * point, every label must also pass the bidi rule. Labels are then written as received punycode,
 * as plain ASCII, or newly encoded behind "xn--".
 */
#include "core/idna.hpp"

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <vector>

#include "core/utf8.hpp"

namespace launcher::core::url_detail {

namespace {

// Each entry starts a range of code points that runs up to the next entry's `first`; lookup finds
// the range that holds a code point by binary search.
struct IdnaMapEntry {
  char32_t first;
  std::uint32_t data;  // status (2 bits), mapping length (6 bits), offset in kIdnaPool (24 bits)
};
struct IdnaPropEntry {
  char32_t first;
  std::uint32_t value;  // combining class (8 bits), bidi class (4), joining type (3), mark (1)
};
// Sorted by `pair` for the lower_bound in compose_pair; 21 bits hold any code point up to
// 0x10FFFF, so the two halves never overlap.
struct IdnaComposition {
  std::uint64_t pair;  // first << 21 | second
  char32_t composite;
};

#include "idna_tables.inc"

// The values of the low two bits of IdnaMapEntry::data.
enum Status : unsigned { kValid = 0, kIgnored = 1, kMapped = 2, kDisallowed = 3 };
// The enumerators' numbers are the values of the 4-bit field that bidi_class casts.
enum Bidi : unsigned { L, R, AL, EN, ES, ET, AN, CS, NSM, BN, ON, OtherBidi };
enum Joining : unsigned { NonJoining, Dual, Left, Right, Transparent };

// upper_bound finds the first entry starting above c, so the entry before it is the range holding
// c. With ranges starting at 0x00, 0x41 and 0x5B, c = 0x50 stops at 0x5B and yields the 0x41
// entry.
template <typename Entry, std::size_t N>
const Entry& lookup(const Entry (&table)[N], char32_t c) {
  auto it = std::upper_bound(std::begin(table), std::end(table), c,
                             [](char32_t v, const Entry& e) { return v < e.first; });
  return *(it - 1);  // both tables start at U+0000
}

// Each accessor reads one bit field: combining class in bits 0-7, bidi class in 8-11, joining type
// in 12-14 and the mark flag in bit 15.
unsigned status_of(char32_t c) { return lookup(kIdnaMap, c).data & 3; }
unsigned combining_class(char32_t c) { return lookup(kIdnaProps, c).value & 0xFF; }
Bidi bidi_class(char32_t c) { return static_cast<Bidi>(lookup(kIdnaProps, c).value >> 8 & 0xF); }
Joining joining_type(char32_t c) { return static_cast<Joining>(lookup(kIdnaProps, c).value >> 12 & 0x7); }
bool is_mark(char32_t c) { return (lookup(kIdnaProps, c).value >> 15 & 1) != 0; }

// Hangul syllables, decomposed and composed by the algorithm of Unicode 3.12.
constexpr char32_t kSBase = 0xAC00, kLBase = 0x1100, kVBase = 0x1161, kTBase = 0x11A7;
// kNCount = 21 * 28 = 588 syllables per leading consonant, and kSCount = 19 * 588 = 11172
// syllables from U+AC00.
constexpr char32_t kLCount = 19, kVCount = 21, kTCount = 28, kNCount = kVCount * kTCount,
                   kSCount = kLCount * kNCount;

// Stops at the first invalid sequence; next_utf8 gives each code point and the byte length to step
// over.
std::optional<std::u32string> decode_utf8(std::string_view in) {
  std::u32string out;
  for (std::size_t i = 0; i < in.size();) {
    const Utf8Sequence s = next_utf8(in, i);
    if (!s.valid) return std::nullopt;
    out += s.code_point;
    i += s.length;
  }
  return out;
}

// The mapping step with canonical decomposition; false on a disallowed code point.
bool map_decomposed(std::u32string_view in, std::u32string& out) {
  for (char32_t c : in) {
    // Hangul arithmetic, for example U+AC01: s = 1 gives L = U+1100, V = U+1161 + (1 % 588) / 28 =
    // U+1161, and since 1 % 28 != 0 a trailing T = U+11A7 + 1 = U+11A8.
    if (c >= kSBase && c < kSBase + kSCount) {
      const char32_t s = c - kSBase;
      out += kLBase + s / kNCount;
      out += kVBase + s % kNCount / kTCount;
      if (s % kTCount != 0) out += kTBase + s % kTCount;
      continue;
    }
    const auto& e = lookup(kIdnaMap, c);
    const unsigned status = e.data & 3, length = e.data >> 2 & 0x3F, offset = e.data >> 8;
    if (status == kDisallowed) return false;
    // Ignored code points vanish from the output.
    if (status == kIgnored) continue;
    // A length of zero keeps the code point as it is; otherwise it is replaced by `length` code
    // points from kIdnaPool starting at `offset`.
    if (length == 0)
      out += c;
    else
      out.append(kIdnaPool + offset, length);
  }
  return true;
}

// Hangul first: L + V gives the syllable with no trailing consonant, e.g. U+1100 + U+1161 gives
// U+AC00. An LV syllable + T adds the T's index, e.g. U+AC00 + U+11A8 gives U+AC01; U+11A7 itself
// is excluded by the strict `>`. Other pairs go to the table; 0 means the pair does not compose,
// which compose takes as false.
char32_t compose_pair(char32_t a, char32_t b) {
  if (a >= kLBase && a < kLBase + kLCount && b >= kVBase && b < kVBase + kVCount)
    return kSBase + ((a - kLBase) * kVCount + (b - kVBase)) * kTCount;
  if (a >= kSBase && a < kSBase + kSCount && (a - kSBase) % kTCount == 0 && b > kTBase &&
      b < kTBase + kTCount)
    return a + (b - kTBase);
  const std::uint64_t key = static_cast<std::uint64_t>(a) << 21 | b;
  auto it = std::lower_bound(std::begin(kIdnaCompositions), std::end(kIdnaCompositions), key,
                             [](const IdnaComposition& e, std::uint64_t k) { return e.pair < k; });
  return it != std::end(kIdnaCompositions) && it->pair == key ? it->composite : 0;
}

// Canonical ordering, then canonical composition, of a decomposed text.
std::u32string compose(std::u32string d) {
  // Insertion sort: each mark moves left past marks of higher class but never past a starter
  // (class 0 <= cc stops it). Equal classes keep their order; classes [0, 230, 220] become [0,
  // 220, 230].
  for (std::size_t i = 1; i < d.size(); ++i) {
    const unsigned cc = combining_class(d[i]);
    if (cc == 0) continue;
    for (std::size_t j = i; j > 0;) {
      const unsigned before = combining_class(d[j - 1]);
      if (before <= cc) break;
      std::swap(d[j - 1], d[j]);
      --j;
    }
  }
  std::u32string out;
  // Index in `out` of the last starter; npos until one is kept, so marks at the start never
  // compose.
  std::size_t starter = std::u32string::npos;
  int last_class = -1;  // of the last code point kept after the starter; -1 if none
  for (char32_t c : d) {
    const int cc = static_cast<int>(combining_class(c));
    // c may join the starter only if it is not blocked: nothing was kept since the starter, or the
    // last kept mark has a lower class. A starter that directly follows a starter can thus join
    // it, as the Hangul L + V does.
    if (starter != std::u32string::npos && (last_class == -1 || last_class < cc)) {
      if (char32_t composite = compose_pair(out[starter], c)) {
        out[starter] = composite;
        continue;
      }
    }
    // A starter that did not compose becomes the new starter; a mark that did not compose may
    // block the marks after it.
    if (cc == 0) {
      starter = out.size();
      last_class = -1;
    } else {
      last_class = cc;
    }
    out += c;
  }
  return out;
}

// Punycode (RFC 3492).
constexpr std::uint32_t kBase = 36, kTMin = 1, kTMax = 26, kSkew = 38, kDamp = 700, kInitialBias = 72,
                        kInitialN = 128, kMaxInt = 0x7FFFFFFF;

// Adapts the bias after each inserted code point. For example, adapt(1000, 2, false) halves to 500
// and adds 500 / 2 to get 750. That is above (35 * 26) / 2 = 455, so it divides once to 21 with k
// = 36, and returns 36 + 36 * 21 / 59 = 48.
std::uint32_t adapt(std::uint32_t delta, std::uint32_t points, bool first) {
  delta = first ? delta / kDamp : delta / 2;
  delta += delta / points;
  std::uint32_t k = 0;
  while (delta > (kBase - kTMin) * kTMax / 2) {
    delta /= kBase - kTMin;
    k += kBase;
  }
  return k + (kBase - kTMin + 1) * delta / (delta + kSkew);
}

// `in` is a label without its "xn--". Everything before the last dash is copied as basic code
// points; with no dash, the whole text is digits.
std::optional<std::u32string> punycode_decode(std::string_view in) {
  std::u32string out;
  std::size_t start = 0;
  if (auto dash = in.rfind('-'); dash != std::string_view::npos) {
    for (std::size_t j = 0; j < dash; ++j) out += static_cast<unsigned char>(in[j]);
    start = dash + 1;
  }
  std::uint32_t n = kInitialN, i = 0, bias = kInitialBias;
  for (std::size_t pos = start; pos < in.size();) {
    const std::uint32_t old_i = i;
    std::uint32_t w = 1;
    // Reads one variable-length integer of digits; each digit weighs w, and w grows by (36 - t)
    // after each digit that does not end it.
    for (std::uint32_t k = kBase;; k += kBase) {
      if (pos >= in.size()) return std::nullopt;
      const char ch = in[pos++];
      // a-z and A-Z give 0-25 and 0-9 give 26-35; any other byte gives kBase, which the next check
      // rejects.
      std::uint32_t digit = ch >= '0' && ch <= '9'   ? static_cast<std::uint32_t>(ch - '0' + 26)
                            : ch >= 'a' && ch <= 'z' ? static_cast<std::uint32_t>(ch - 'a')
                            : ch >= 'A' && ch <= 'Z' ? static_cast<std::uint32_t>(ch - 'A')
                                                     : kBase;
      // Keeps i + digit * w within kMaxInt, so the 32-bit sums cannot wrap.
      if (digit >= kBase || digit > (kMaxInt - i) / w) return std::nullopt;
      i += digit * w;
      // The threshold is k - bias clamped to 1..26.
      const std::uint32_t t = k <= bias ? kTMin : k >= bias + kTMax ? kTMax : k - bias;
      if (digit < t) break;
      if (w > kMaxInt / (kBase - t)) return std::nullopt;
      w *= kBase - t;
    }
    // The length after this insertion: i wraps over that many positions.
    const auto points = static_cast<std::uint32_t>(out.size() + 1);
    bias = adapt(i - old_i, points, old_i == 0);
    // Each full wrap of i raises the code point by one; the remainder is the insertion index.
    if (i / points > kMaxInt - n) return std::nullopt;
    n += i / points;
    i %= points;
    // Only Unicode scalar values are accepted: nothing above U+10FFFF and no surrogates.
    if (n > 0x10FFFF || (n >= 0xD800 && n <= 0xDFFF)) return std::nullopt;
    out.insert(out.begin() + i, static_cast<char32_t>(n));
    ++i;
  }
  return out;
}

// 0-25 give a-z and 26-35 give 0-9, the reverse of the decoder's digits.
char encode_digit(std::uint32_t d) { return static_cast<char>(d < 26 ? 'a' + d : '0' + (d - 26)); }

// Traced for the single code point U+00FC: there are no basic code points and so no dash. delta =
// (252 - 128) * 1 = 124. With bias 72, the digits written are 1 + 123 % 35 = 19 't', then 1 + 2 %
// 35 = 3 'd', then 0 'a', giving "tda".
std::optional<std::string> punycode_encode(std::u32string_view in) {
  std::string out;
  for (char32_t c : in)
    if (c < 0x80) out += static_cast<char>(c);
  const auto basic = static_cast<std::uint32_t>(out.size());
  std::uint32_t handled = basic;
  if (basic > 0) out += '-';
  std::uint32_t n = kInitialN, delta = 0, bias = kInitialBias;
  // Each round takes the smallest code point m not below n and advances delta over the (m - n)
  // steps for every one of the handled + 1 positions.
  while (handled < in.size()) {
    std::uint32_t m = kMaxInt;
    for (char32_t c : in)
      if (c >= n && c < m) m = c;
    if (m - n > (kMaxInt - delta) / (handled + 1)) return std::nullopt;
    delta += (m - n) * (handled + 1);
    n = m;
    for (char32_t c : in) {
      // Every smaller code point moves delta one step; a count that wraps the 32 bits is rejected.
      if (c < n && ++delta == 0) return std::nullopt;
      if (c != n) continue;
      std::uint32_t q = delta;
      // Writes q as digits of falling weight until a digit falls below its threshold t.
      for (std::uint32_t k = kBase;; k += kBase) {
        const std::uint32_t t = k <= bias ? kTMin : k >= bias + kTMax ? kTMax : k - bias;
        if (q < t) break;
        out += encode_digit(t + (q - t) % (kBase - t));
        q = (q - t) / (kBase - t);
      }
      out += encode_digit(q);
      bias = adapt(delta, handled + 1, handled == basic);
      delta = 0;
      ++handled;
    }
    // Moves past m, so the next round looks only at larger code points.
    ++delta;
    ++n;
  }
  return out;
}

bool is_ascii(std::u32string_view s) {
  return std::all_of(s.begin(), s.end(), [](char32_t c) { return c < 0x80; });
}

// The comparison is exact: only the lowercase prefix matches.
bool starts_with_ace_prefix(std::u32string_view s) { return s.size() >= 4 && s.substr(0, 4) == U"xn--"; }

// The joiner rules of RFC 5892 appendix A.1 and A.2.
bool passes_joiner_rules(std::u32string_view label) {
  // Combining class 9 marks a virama. A joiner after a virama is always accepted. Otherwise a ZWJ
  // fails, and a ZWNJ needs a Left or Dual joining letter before it and a Right or Dual one after
  // it, with Transparent code points skipped on both sides.
  constexpr unsigned kVirama = 9;
  for (std::size_t i = 0; i < label.size(); ++i) {
    const char32_t c = label[i];
    if (c != 0x200C && c != 0x200D) continue;
    if (i > 0 && combining_class(label[i - 1]) == kVirama) continue;
    if (c == 0x200D) return false;
    std::size_t before = i;
    while (before > 0 && joining_type(label[before - 1]) == Transparent) --before;
    if (before == 0) return false;
    const Joining left = joining_type(label[before - 1]);
    if (left != Left && left != Dual) return false;
    std::size_t after = i + 1;
    while (after < label.size() && joining_type(label[after]) == Transparent) ++after;
    if (after == label.size()) return false;
    const Joining right = joining_type(label[after]);
    if (right != Right && right != Dual) return false;
  }
  return true;
}

// The bidi rule of RFC 5893 section 2, for one label of a bidi domain. A label
// of ASCII digits alone is accepted, as the URL standard's test data expects.
bool passes_bidi_rule(std::u32string_view label) {
  // The empty label passes, as does a label of digits only.
  if (label.empty() ||
      std::all_of(label.begin(), label.end(), [](char32_t c) { return c >= '0' && c <= '9'; }))
    return true;
  const Bidi first = bidi_class(label.front());
  // Trailing NSM code points are passed over to find the class the label ends with; a label of
  // nothing but NSM fails.
  std::size_t end = label.size();
  while (end > 0 && bidi_class(label[end - 1]) == NSM) --end;
  if (end == 0) return false;
  const Bidi last = bidi_class(label[end - 1]);
  // A right-to-left label may hold only the listed classes, must not mix EN with AN, and must end
  // in R, AL, EN or AN.
  if (first == R || first == AL) {
    bool en = false, an = false;
    for (char32_t c : label) {
      switch (bidi_class(c)) {
        case R:
        case AL:
        case ES:
        case CS:
        case ET:
        case ON:
        case BN:
        case NSM: break;
        case EN: en = true; break;
        case AN: an = true; break;
        default: return false;
      }
    }
    return !(en && an) && (last == R || last == AL || last == EN || last == AN);
  }
  // A left-to-right label must end in L or EN.
  if (first == L) {
    for (char32_t c : label) {
      switch (bidi_class(c)) {
        case L:
        case EN:
        case ES:
        case CS:
        case ET:
        case ON:
        case BN:
        case NSM: break;
        default: return false;
      }
    }
    return last == L || last == EN;
  }
  // A label whose first code point is of any other class fails.
  return false;
}

}  // namespace

std::optional<std::string> uts46_to_ascii(std::string_view domain) {
  auto input = decode_utf8(domain);
  if (!input) return std::nullopt;
  std::u32string decomposed;
  // Fails on the first disallowed code point; the mapping also lowers the text to its decomposed
  // form before composing.
  if (!map_decomposed(*input, decomposed)) return std::nullopt;
  const std::u32string text = compose(std::move(decomposed));

  // `ascii` holds the whole received label, prefix included, so it can be written back unchanged.
  struct Label {
    std::u32string unicode;
    std::string ascii;  // set when the label came as punycode
  };
  std::vector<Label> labels;
  // Splits at every dot: an empty text gives one empty label, and "a..b" gives an empty middle
  // label. Both pass the checks and come out empty.
  for (std::size_t start = 0;;) {
    const std::size_t dot = text.find(U'.', start);
    // With no further dot, substr(start, npos) takes the rest of the text.
    std::u32string_view part =
        std::u32string_view(text).substr(start, dot == std::u32string::npos ? dot : dot - start);
    Label label;
    // A punycode label must be ASCII, decode to at least one code point, and hold a non-ASCII one;
    // otherwise it would have no reason to be encoded.
    if (starts_with_ace_prefix(part)) {
      if (!is_ascii(part)) return std::nullopt;
      std::string ascii;
      for (char32_t c : part) ascii += static_cast<char>(c);
      auto decoded = punycode_decode(std::string_view(ascii).substr(4));
      if (!decoded || decoded->empty() || is_ascii(*decoded)) return std::nullopt;
      // A punycode label must be valid as it stands and in NFC. For valid
      // code points the mapping is their canonical decomposition.
      std::u32string nfd;
      for (char32_t c : *decoded)
        if (status_of(c) != kValid) return std::nullopt;
      if (!map_decomposed(*decoded, nfd) || compose(std::move(nfd)) != *decoded) return std::nullopt;
      label.unicode = std::move(*decoded);
      label.ascii = std::move(ascii);
    } else {
      label.unicode = std::u32string(part);
    }
    const auto& u = label.unicode;
    // A decoded punycode label may hold a dot, which would change the split, so it is refused.
    if (u.find(U'.') != std::u32string::npos) return std::nullopt;
    // A label must not begin with a combining mark.
    if (!u.empty() && is_mark(u.front())) return std::nullopt;
    for (char32_t c : u)
      if (status_of(c) != kValid) return std::nullopt;
    if (!passes_joiner_rules(u)) return std::nullopt;
    labels.push_back(std::move(label));
    if (dot == std::u32string::npos) break;
    start = dot + 1;
  }

  // The bidi rule applies only when some label holds an R, AL or AN code point; it then applies to
  // every label, ASCII ones included.
  const bool bidi_domain = std::any_of(labels.begin(), labels.end(), [](const Label& l) {
    return std::any_of(l.unicode.begin(), l.unicode.end(), [](char32_t c) {
      const Bidi b = bidi_class(c);
      return b == R || b == AL || b == AN;
    });
  });
  std::string out;
  for (std::size_t k = 0; k < labels.size(); ++k) {
    const Label& l = labels[k];
    if (bidi_domain && !passes_bidi_rule(l.unicode)) return std::nullopt;
    if (k > 0) out += '.';
    // Received punycode is written as it came; ASCII labels are copied byte for byte; others are
    // encoded and prefixed.
    if (!l.ascii.empty()) {
      out += l.ascii;
    } else if (is_ascii(l.unicode)) {
      for (char32_t c : l.unicode) out += static_cast<char>(c);
    } else {
      auto encoded = punycode_encode(l.unicode);
      if (!encoded) return std::nullopt;
      out += "xn--";
      out += *encoded;
    }
  }
  return out;
}

}  // namespace launcher::core::url_detail
