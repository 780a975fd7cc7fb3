// The shared ASCII, hexadecimal and UTF-8 helpers of the core.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "core/ascii.hpp"
#include "core/base64.hpp"
#include "core/hex.hpp"
#include "core/utf8.hpp"

namespace launcher::core {
namespace {

// Strings of different length never match, and a prefix or suffix longer than the text is simply
// false.
TEST(Ascii, ComparesIgnoringAsciiCaseOnly) {
  EXPECT_TRUE(ascii_iequals("Content-Length", "content-LENGTH"));
  EXPECT_TRUE(ascii_iequals("", ""));
  EXPECT_FALSE(ascii_iequals("abc", "abcd"));
  EXPECT_FALSE(ascii_iequals("[", "{"));                // 0x5B is not 'A'..'Z' lowered
  EXPECT_FALSE(ascii_iequals("\xC3\x84", "\xC3\xA4"));  // no Unicode folding
  EXPECT_TRUE(ascii_istarts_with("<!DOCTYPE html>", "<!doctype"));
  EXPECT_FALSE(ascii_istarts_with("<!", "<!doctype"));
  EXPECT_TRUE(ascii_iends_with("INDEX.HTML", ".html"));
  EXPECT_FALSE(ascii_iends_with("l", ".html"));
  // Only ASCII letters change; the two UTF-8 bytes after "09" are copied as they are.
  EXPECT_EQ(ascii_lowercase("AbC-09\xC3\x84"), "abc-09\xC3\x84");
}

// Up to 2^64 - 1 = 18446744073709551615 is accepted; one more fails in the default mode or clamps
// to UINT64_MAX when saturating.
TEST(Decimal, ReadsDigitsOnlyAndFailsOrSaturatesPast64Bits) {
  using launcher::core::DecimalOverflow;
  using launcher::core::parse_decimal;
  EXPECT_EQ(parse_decimal("0"), 0u);
  EXPECT_EQ(parse_decimal("007"), 7u);
  EXPECT_EQ(parse_decimal("18446744073709551615"), UINT64_MAX);
  EXPECT_FALSE(parse_decimal("18446744073709551616"));
  EXPECT_FALSE(parse_decimal("99999999999999999999999"));
  EXPECT_EQ(parse_decimal("18446744073709551616", DecimalOverflow::saturates), UINT64_MAX);
  EXPECT_EQ(parse_decimal("99999999999999999999999", DecimalOverflow::saturates), UINT64_MAX);
  // Signs, spaces, fractions, exponents, a hex prefix and non-ASCII bytes fail in both modes, and
  // so does the empty string.
  for (std::string_view bad : {"", "-1", "+1", " 1", "1 ", "1.0", "1e3", "0x1", "\xd9\xa3"}) {
    EXPECT_FALSE(parse_decimal(bad)) << bad;
    EXPECT_FALSE(parse_decimal(bad, DecimalOverflow::saturates)) << bad;
  }
  // A digit after the overflow does not hide a later non-digit.
  EXPECT_FALSE(parse_decimal("99999999999999999999x", DecimalOverflow::saturates));
}

// Output is always lower-case, while input may mix cases, as "000FA5ff" shows.
TEST(Hex, EncodesLowerAndReadsEitherCase) {
  const std::vector<std::uint8_t> bytes{0x00, 0x0f, 0xa5, 0xff};
  EXPECT_EQ(to_lower_hex(bytes), "000fa5ff");
  EXPECT_EQ(from_hex("000FA5ff"), bytes);
  EXPECT_EQ(from_hex(""), std::vector<std::uint8_t>{});
  // Odd lengths, non-hex characters, spaces and a 0x prefix all fail rather than being skipped.
  for (std::string_view bad : {"0", "0g", "g0", "000", " 00", "0x"}) EXPECT_FALSE(from_hex(bad)) << bad;
  std::string out;
  // Percent encoding writes upper-case hex, unlike to_lower_hex.
  append_percent_encoded(out, 0xe9);
  append_percent_encoded(out, 0x0a);
  EXPECT_EQ(out, "%E9%0A");
  EXPECT_EQ(hex_value('7'), 7);
  EXPECT_EQ(hex_value('F'), 15);
  EXPECT_EQ(hex_value('G'), -1);
}

// Line breaks are ignored, and padding with '=' is required to reach a whole four-character group.
TEST(Base64, DecodesPaddedTextAcrossLineBreaks) {
  using launcher::core::base64_decode;
  EXPECT_EQ(base64_decode("aGVsbG8="), "hello");
  EXPECT_EQ(base64_decode("aGVs\r\nbG8h"), "hello!");
  EXPECT_EQ(base64_decode("AP8="), std::string("\x00\xff", 2));
  // '+' and '/' are values 62 and 63, so the bits 111110 111111 111110 111111 regroup into the
  // bytes 0xfb 0xff 0xbf.
  EXPECT_EQ(base64_decode("+/+/"), "\xfb\xff\xbf");
  struct Bad {
    std::string_view text, error;
  };
  // Length and offsets count characters without line breaks: "aGVs\nbG8 " has its space at offset
  // 7, and "aGV\nsbG8" is seven characters, so not whole groups. A '=' in the second place of a
  // group counts as a bad character, and one in the third place followed by a data character
  // counts as bad padding.
  for (auto [text, error] :
       {Bad{"", "invalid base64 length"}, Bad{"aGVsbG8", "invalid base64 length"},
        Bad{"\n\n", "invalid base64 length"}, Bad{"aGV\nsbG8", "invalid base64 length"},
        Bad{"aG-s", "invalid base64 character at offset 2"},
        Bad{"aGVs\nbG8 ", "invalid base64 character at offset 7"},
        Bad{"a=Vs", "invalid base64 character at offset 1"}, Bad{"aG=s", "invalid base64 padding"}}) {
    auto decoded = base64_decode(text);
    ASSERT_FALSE(decoded) << text;
    EXPECT_EQ(decoded.error().message, error) << text;
  }
}

TEST(Utf8, AcceptsOnlyWellFormedText) {
  struct Case {
    std::string_view bytes;
    bool valid;
  };
  // Code points from U+D800 to U+DFFF (surrogates), above U+10FFFF, or encoded in more bytes than
  // needed are rejected, so the cases sit right at each boundary.
  const Case cases[] = {
      {"", true},
      {"plain", true},
      {"\xC2\x80", true},           // U+0080
      {"\xDF\xBF", true},           // U+07FF
      {"\xE0\xA0\x80", true},       // U+0800
      {"\xED\x9F\xBF", true},       // U+D7FF
      {"\xEE\x80\x80", true},       // U+E000
      {"\xF0\x90\x80\x80", true},   // U+10000
      {"\xF4\x8F\xBF\xBF", true},   // U+10FFFF
      {"\xC0\xAF", false},          // overlong '/'
      {"\xC1\xBF", false},          // overlong
      {"\xE0\x9F\xBF", false},      // overlong three-byte
      {"\xF0\x8F\xBF\xBF", false},  // overlong four-byte
      {"\xED\xA0\x80", false},      // surrogate
      {"\xF4\x90\x80\x80", false},  // above U+10FFFF
      {"\xF5\x80\x80\x80", false},
      {"\x80", false},      // lone continuation
      {"\xE2\x82", false},  // cut short
      {"a\xE2\x82\xACz\xFF", false},
  };
  // PrintToString shows the bytes escaped, so a failing case can be read.
  for (const Case& c : cases) EXPECT_EQ(is_valid_utf8(c.bytes), c.valid) << testing::PrintToString(c.bytes);
}

// next_utf8 gives the code point, the number of bytes taken and whether the sequence was well
// formed.
TEST(Utf8, BrokenSequencesSpanTheirMaximalSubpart) {
  EXPECT_EQ(next_utf8("\xE2\x82\xAC", 0).code_point, U'\u20AC');
  EXPECT_EQ(next_utf8("\xE2\x82\xAC", 0).length, 3u);
  // The first byte that cannot continue the sequence is not taken.
  const Utf8Sequence cut = next_utf8(
      "\xF0\x9F\x98"
      "a",
      0);
  EXPECT_FALSE(cut.valid);
  EXPECT_EQ(cut.length, 3u);
  // After 0xE0 the second byte must be 0xA0 to 0xBF, so 0x80 ends the sequence at one byte.
  EXPECT_EQ(next_utf8("\xE0\x80", 0).length, 1u);  // the second byte is already out of range
  EXPECT_EQ(next_utf8("\xE2\x82", 0).length, 2u);  // ends early
  std::string out;
  // Each code point is encoded in the shortest form, one to four bytes, and the result must itself
  // validate.
  for (char32_t cp : {U'A', U'\u00E9', U'\u20AC', U'\U0001F600'}) append_utf8(out, cp);
  EXPECT_EQ(out, "A\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80");
  EXPECT_TRUE(is_valid_utf8(out));
}

// Empty text counts as blank; text that is not valid UTF-8 is never blank.
TEST(Utf8, BlankMeansOnlyUnicodeWhiteSpace) {
  struct Case {
    std::string text;
    bool blank;
  };
  const Case cases[] = {
      {"", true},
      {"   ", true},
      {"\t\n\v\f\r ", true},
      {"\xc2\xa0\xe3\x80\x80\xe2\x80\xa8\xc2\x85", true},  // NBSP, ideographic space, LS, NEL
      {" a ", false},
      {"\xe2\x80\x8b", false},  // zero-width space is not white space
      {"\x80\xa0", false},      // not UTF-8
  };
  for (const Case& c : cases) EXPECT_EQ(is_blank(c.text), c.blank) << c.text;
}

}  // namespace
}  // namespace launcher::core
