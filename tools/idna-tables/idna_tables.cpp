// Writes the tables of the URL parser's UTS #46 processing from the host's
// ICU: idna-tables OUTPUT. Run at build time on the build machine, so the
// launcher itself never needs ICU.
//
// Mapping table: UTS #46 status of every code point (nontransitional, no STD3
// rules, so deviations and STD3-only characters are valid) and, where it
// differs from the code point, its mapping in canonically decomposed form.
// Property table: canonical combining class, bidi class, joining type and
// whether the code point is a mark. Composition table: the primary
// composites of NFC. Hangul syllables are left to the algorithm.
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

constexpr UChar32 kHangulFirst = 0xAC00, kHangulLast = 0xD7A3;

// Statuses as the launcher's idna.cpp numbers them.
enum Status : unsigned { kValid = 0, kIgnored = 1, kMapped = 2, kDisallowed = 3 };

unsigned bidi_code(UCharDirection d) {
  switch (d) {
    case U_LEFT_TO_RIGHT: return 0;               // L
    case U_RIGHT_TO_LEFT: return 1;               // R
    case U_RIGHT_TO_LEFT_ARABIC: return 2;        // AL
    case U_EUROPEAN_NUMBER: return 3;             // EN
    case U_EUROPEAN_NUMBER_SEPARATOR: return 4;   // ES
    case U_EUROPEAN_NUMBER_TERMINATOR: return 5;  // ET
    case U_ARABIC_NUMBER: return 6;               // AN
    case U_COMMON_NUMBER_SEPARATOR: return 7;     // CS
    case U_DIR_NON_SPACING_MARK: return 8;        // NSM
    case U_BOUNDARY_NEUTRAL: return 9;            // BN
    case U_OTHER_NEUTRAL: return 10;              // ON
    default: return 11;                           // any other class
  }
}

unsigned joining_code(int jt) {
  switch (jt) {
    case U_JT_DUAL_JOINING: return 1;   // D
    case U_JT_LEFT_JOINING: return 2;   // L
    case U_JT_RIGHT_JOINING: return 3;  // R
    case U_JT_TRANSPARENT: return 4;    // T
    default: return 0;
  }
}

std::u32string code_points(const icu::UnicodeString& s) {
  std::u32string out;
  for (int32_t i = 0; i < s.length();) {
    UChar32 c = s.char32At(i);
    out += static_cast<char32_t>(c);
    i += U16_LENGTH(c);
  }
  return out;
}

[[noreturn]] void die(const char* what) {
  std::fprintf(stderr, "idna-tables: %s\n", what);
  std::exit(1);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) die("usage: idna-tables OUTPUT");
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* uts46 = icu::Normalizer2::getInstance(nullptr, "uts46", UNORM2_COMPOSE, status);
  const icu::Normalizer2* uts46_nfd =
      icu::Normalizer2::getInstance(nullptr, "uts46", UNORM2_DECOMPOSE, status);
  const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
  if (U_FAILURE(status)) die("ICU has no UTS #46 data");

  struct Entry {
    UChar32 first;
    unsigned status;
    std::u32string mapping;
  };
  std::vector<Entry> mapping;
  std::u32string pool;
  struct Prop {
    UChar32 first;
    unsigned value;
  };
  std::vector<Prop> props;
  std::vector<std::pair<unsigned long long, UChar32>> compositions;

  bool previous_single = false;
  for (UChar32 c = 0; c <= 0x10FFFF; ++c) {
    unsigned st;
    std::u32string decomposed;
    if ((c >= 0xD800 && c <= 0xDFFF) || c == 0xFFFD || u_charType(c) == U_UNASSIGNED) {
      st = kDisallowed;
    } else if (c >= kHangulFirst && c <= kHangulLast) {
      st = kValid;  // decomposed by the algorithm
    } else {
      icu::UnicodeString one(c);
      auto composed = code_points(uts46->normalize(one, status));
      decomposed = code_points(uts46_nfd->normalize(one, status));
      if (U_FAILURE(status)) die("normalization failed");
      if (composed.find(U'\uFFFD') != std::u32string::npos)
        st = kDisallowed, decomposed.clear();
      else if (composed.empty())
        st = kIgnored;
      else if (composed == std::u32string(1, static_cast<char32_t>(c)))
        st = kValid;
      else
        st = kMapped;
      if (decomposed == std::u32string(1, static_cast<char32_t>(c))) decomposed.clear();
    }
    // A code point with a mapping stands alone; others join the run before them.
    const bool single = !decomposed.empty();
    if (mapping.empty() || single || previous_single || mapping.back().status != st)
      mapping.push_back({c, st, decomposed});
    previous_single = single;

    unsigned ccc = u_getCombiningClass(c);
    int gc = u_charType(c);
    bool mark = gc == U_NON_SPACING_MARK || gc == U_ENCLOSING_MARK || gc == U_COMBINING_SPACING_MARK;
    unsigned value = ccc | bidi_code(u_charDirection(c)) << 8 |
                     joining_code(u_getIntPropertyValue(c, UCHAR_JOINING_TYPE)) << 12 |
                     (mark ? 1u : 0u) << 15;
    if (props.empty() || props.back().value != value) props.push_back({c, value});

    if (c < kHangulFirst || c > kHangulLast) {
      icu::UnicodeString raw;
      if (nfc->getRawDecomposition(c, raw) && raw.countChar32() == 2) {
        UChar32 a = raw.char32At(0), b = raw.char32At(U16_LENGTH(a));
        if (nfc->composePair(a, b) == c)
          compositions.push_back(
              {static_cast<unsigned long long>(a) << 21 | static_cast<unsigned long long>(b), c});
      }
    }
  }
  std::sort(compositions.begin(), compositions.end());

  FILE* out = std::fopen(argv[1], "w");
  if (!out) die("cannot write the output");
  std::fprintf(out, "// Generated by tools/idna-tables from ICU %s (Unicode %s). Do not edit.\n",
               U_ICU_VERSION, U_UNICODE_VERSION);
  std::fprintf(out, "static constexpr IdnaMapEntry kIdnaMap[] = {\n");
  for (const auto& e : mapping) {
    unsigned offset = static_cast<unsigned>(pool.size());
    if (e.mapping.size() > 63 || offset >= (1u << 22)) die("mapping out of range");
    pool += e.mapping;
    std::fprintf(out, "{0x%X,0x%X},\n", static_cast<unsigned>(e.first),
                 e.status | static_cast<unsigned>(e.mapping.size()) << 2 | offset << 8);
  }
  std::fprintf(out, "};\nstatic constexpr char32_t kIdnaPool[] = {\n");
  for (std::size_t i = 0; i < pool.size(); ++i)
    std::fprintf(out, "0x%X,%s", static_cast<unsigned>(pool[i]), i % 16 == 15 ? "\n" : "");
  std::fprintf(out, "0};\nstatic constexpr IdnaPropEntry kIdnaProps[] = {\n");
  for (const auto& p : props) std::fprintf(out, "{0x%X,0x%X},\n", static_cast<unsigned>(p.first), p.value);
  std::fprintf(out, "};\nstatic constexpr IdnaComposition kIdnaCompositions[] = {\n");
  for (const auto& [pair, c] : compositions)
    std::fprintf(out, "{0x%llXull,0x%X},\n", pair, static_cast<unsigned>(c));
  std::fprintf(out, "};\n");
  if (std::fclose(out) != 0) die("cannot write the output");
  return 0;
}
