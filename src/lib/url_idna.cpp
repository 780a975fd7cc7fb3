// Domain to ASCII through ICU's UTS #46 implementation.
#include <unicode/uchar.h>
#include <unicode/uidna.h>
#include <unicode/utf8.h>

#include <string>
#include <vector>

#include "lib/url_internal.hpp"
#include "lib/utf8.hpp"

namespace launcher::core::url_detail {

// Valid sequences are copied unchanged and each rejected one becomes U+FFFD; the loop advances by
// s.length, so it ends only because next_utf8 reports at least one byte.
std::string utf8_scrub(std::string_view in) {
  static constexpr std::string_view kReplacement = "\xEF\xBF\xBD";
  std::string out;
  out.reserve(in.size());
  std::size_t i = 0;
  while (i < in.size()) {
    // Maximal subpart rule: a broken sequence becomes one U+FFFD and the
    // offending byte is looked at again.
    const Utf8Sequence s = next_utf8(in, i);
    if (s.valid)
      out.append(in.substr(i, s.length));
    else
      out += kReplacement;
    i += s.length;
  }
  return out;
}

namespace {

// The static is set up once, even with concurrent callers; a failed open is kept as nullptr, so
// every later call also fails.
const UIDNA* uts46() {
  // Nontransitional processing and CheckJoiners; no STD3 rules and no DNS
  // length checks. CheckBidi is done below. An opened UIDNA is immutable and
  // safe to share between threads.
  static const UIDNA* instance = [] {
    UErrorCode status = U_ZERO_ERROR;
    UIDNA* idna = uidna_openUTS46(
        UIDNA_CHECK_CONTEXTJ | UIDNA_NONTRANSITIONAL_TO_ASCII | UIDNA_NONTRANSITIONAL_TO_UNICODE, &status);
    return U_FAILURE(status) ? nullptr : idna;
  }();
  return instance;
}

// The bidi rule of RFC 5893 section 2 over the processed (Unicode) labels,
// applied when the domain holds any R, AL or AN character. ICU's own check
// also refuses a label of ASCII digits before a right-to-left label
// ("1.\u064A"), which the URL standard accepts; such labels are exempt here.
bool passes_bidi_rule(std::string_view unicode_domain) {
  // Labels are split at '.', one list of bidi classes and one digits-only flag per label; the
  // first label exists up front, so an empty domain yields one empty label.
  std::vector<std::vector<UCharDirection>> labels(1);
  std::vector<bool> digits_only(1, true);
  bool bidi_domain = false;
  for (int32_t i = 0, n = static_cast<int32_t>(unicode_domain.size()); i < n;) {
    UChar32 cp;
    U8_NEXT(unicode_domain.data(), i, n, cp);
    if (cp == '.') {
      labels.emplace_back();
      digits_only.push_back(true);
      continue;
    }
    // U8_NEXT gives a negative value for ill-formed bytes; those are classified as U+FFFD.
    if (cp < 0) cp = 0xFFFD;
    auto dir = u_charDirection(cp);
    if (dir == U_RIGHT_TO_LEFT || dir == U_RIGHT_TO_LEFT_ARABIC || dir == U_ARABIC_NUMBER) bidi_domain = true;
    if (!(cp >= '0' && cp <= '9')) digits_only.back() = false;
    labels.back().push_back(dir);
  }
  // With no R, AL or AN anywhere, no label is checked at all.
  if (!bidi_domain) return true;
  for (std::size_t k = 0; k < labels.size(); ++k) {
    const auto& label = labels[k];
    if (label.empty() || digits_only[k]) continue;
    const auto first = label.front();
    std::size_t end = label.size();
    while (end > 0 && label[end - 1] == U_DIR_NON_SPACING_MARK) --end;
    if (end == 0) return false;
    const auto last = label[end - 1];
    if (first == U_RIGHT_TO_LEFT || first == U_RIGHT_TO_LEFT_ARABIC) {
      bool en = false, an = false;
      for (auto d : label) {
        switch (d) {
          case U_RIGHT_TO_LEFT: case U_RIGHT_TO_LEFT_ARABIC: case U_EUROPEAN_NUMBER_SEPARATOR:
          case U_COMMON_NUMBER_SEPARATOR: case U_EUROPEAN_NUMBER_TERMINATOR: case U_OTHER_NEUTRAL:
          case U_BOUNDARY_NEUTRAL: case U_DIR_NON_SPACING_MARK:
            break;
          case U_EUROPEAN_NUMBER: en = true; break;
          case U_ARABIC_NUMBER: an = true; break;
          default: return false;
        }
      }
      // A right-to-left label may hold European or Arabic digits, but not both.
      if (en && an) return false;
      if (!(last == U_RIGHT_TO_LEFT || last == U_RIGHT_TO_LEFT_ARABIC || last == U_EUROPEAN_NUMBER ||
            last == U_ARABIC_NUMBER))
        return false;
    } else if (first == U_LEFT_TO_RIGHT) {
      for (auto d : label) {
        switch (d) {
          case U_LEFT_TO_RIGHT: case U_EUROPEAN_NUMBER: case U_EUROPEAN_NUMBER_SEPARATOR:
          case U_COMMON_NUMBER_SEPARATOR: case U_EUROPEAN_NUMBER_TERMINATOR: case U_OTHER_NEUTRAL:
          case U_BOUNDARY_NEUTRAL: case U_DIR_NON_SPACING_MARK:
            break;
          default: return false;
        }
      }
      if (!(last == U_LEFT_TO_RIGHT || last == U_EUROPEAN_NUMBER)) return false;
    } else {
      // In a domain holding an R, AL or AN character, a label such as "1a" starts with EN, which
      // is neither L nor R/AL, and is refused.
      return false;
    }
  }
  return true;
}

// ICU always checks hyphens and DNS lengths; the URL standard turns both off.
constexpr uint32_t kIgnoredErrors = UIDNA_ERROR_EMPTY_LABEL | UIDNA_ERROR_LABEL_TOO_LONG |
                                    UIDNA_ERROR_DOMAIN_NAME_TOO_LONG | UIDNA_ERROR_LEADING_HYPHEN |
                                    UIDNA_ERROR_TRAILING_HYPHEN | UIDNA_ERROR_HYPHEN_3_4;

using Uts46Call = int32_t (*)(const UIDNA*, const char*, int32_t, char*, int32_t, UIDNAInfo*, UErrorCode*);

std::optional<std::string> run_uts46(const UIDNA* idna, std::string_view in, Uts46Call call) {
  // On overflow ICU reports the needed length n; the buffer becomes n + 1 bytes and the call runs
  // once more, and an overflow on that second try fails at the status check.
  std::string out(in.size() * 4 + 64, '\0');
  for (int attempt = 0; attempt < 2; ++attempt) {
    UErrorCode status = U_ZERO_ERROR;
    UIDNAInfo info = UIDNA_INFO_INITIALIZER;
    int32_t n = call(idna, in.data(), static_cast<int32_t>(in.size()), out.data(), static_cast<int32_t>(out.size()),
                     &info, &status);
    if (status == U_BUFFER_OVERFLOW_ERROR && attempt == 0) {
      out.assign(static_cast<std::size_t>(n) + 1, '\0');
      continue;
    }
    // Any error outside kIgnoredErrors, such as a disallowed code point or a CONTEXTJ failure,
    // rejects the domain.
    if (U_FAILURE(status) || (info.errors & ~kIgnoredErrors) != 0) return std::nullopt;
    out.resize(static_cast<std::size_t>(n));
    return out;
  }
  return std::nullopt;
}

bool is_forbidden_domain_byte(unsigned char b) {
  switch (b) {
    case 0x00: case '\t': case '\n': case '\r': case ' ': case '#': case '/': case ':': case '<':
    case '>': case '?': case '@': case '[': case '\\': case ']': case '^': case '|': case '%':
      return true;
    default:
      return b < 0x20 || b == 0x7F;
  }
}

// Scans to i == size so the last label is also checked; "XN--abc.com" counts because the "xn" test
// ignores ASCII case.
bool needs_uts46(std::string_view domain) {
  std::size_t start = 0;
  for (std::size_t i = 0; i <= domain.size(); ++i) {
    if (i < domain.size() && static_cast<unsigned char>(domain[i]) >= 0x80) return true;
    if (i == domain.size() || domain[i] == '.') {
      auto label = domain.substr(start, i - start);
      if (label.size() >= 4 && (label[0] | 0x20) == 'x' && (label[1] | 0x20) == 'n' && label[2] == '-' &&
          label[3] == '-')
        return true;
      start = i + 1;
    }
  }
  return false;
}

}  // namespace

// ASCII input without punycode labels is only lower-cased; otherwise the domain goes to ASCII,
// back to Unicode for the bidi check, and the ASCII form is kept.
std::optional<std::string> domain_to_ascii(std::string_view domain) {
  std::string result;
  if (!needs_uts46(domain)) {
    // ASCII without punycode labels: UTS #46 here only lower-cases.
    result.assign(domain);
    for (char& c : result)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 0x20);
  } else {
    const UIDNA* idna = uts46();
    if (!idna) return std::nullopt;
    auto ascii = run_uts46(idna, domain, uidna_nameToASCII_UTF8);
    if (!ascii) return std::nullopt;
    // Decoding the ASCII form lets the bidi rule also see labels that arrived as "xn--" punycode.
    auto unicode = run_uts46(idna, *ascii, uidna_nameToUnicodeUTF8);
    if (!unicode || !passes_bidi_rule(*unicode)) return std::nullopt;
    result = std::move(*ascii);
  }
  // Both paths end here: an empty result or any forbidden byte fails, so "a b" is refused for its
  // space.
  if (result.empty()) return std::nullopt;
  for (char c : result)
    if (is_forbidden_domain_byte(static_cast<unsigned char>(c))) return std::nullopt;
  return result;
}

}  // namespace launcher::core::url_detail
