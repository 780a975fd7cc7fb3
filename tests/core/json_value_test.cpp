// parse_json: the general value for command arguments and server answers.
#include <gtest/gtest.h>

#include <string>

#include "core/json_value.hpp"
#include "core/json_writer.hpp"

namespace {

using namespace launcher::core;

// Folds success into the string "ok", so the fault table below can list inputs that must parse
// next to ones that must fail, with one expected-text column.
std::string error_of(std::string_view input) {
  auto v = parse_json(input);
  return v ? "ok" : v.error().text();
}

// Numbers keep the text they were written with, and the integer readers answer only when that text
// is an integer in range; pointer lookups follow JSON Pointer paths and give null instead of
// failing.
TEST(JsonValue, ReadsEveryKind) {
  auto v =
      parse_json(R"( {"s":"a\u00e9","n":-12,"f":1.5e3,"b":true,"z":null,"a":[1,[2],{}],"o":{"k":"v"}} )");
  ASSERT_TRUE(v) << v.error().text();
  EXPECT_EQ(v->find("s")->text, "a\xC3\xA9");
  EXPECT_EQ(v->find("n")->as_i64(), -12);
  // -12 fits i64 but not u64, so as_u64 gives nullopt instead of wrapping around.
  EXPECT_EQ(v->find("n")->as_u64(), std::nullopt);
  EXPECT_EQ(v->find("f")->as_i64(), std::nullopt);
  // 1.5e3 is not read as an integer even though its value is whole, and its text is kept as
  // written rather than normalised to 1500.
  EXPECT_EQ(v->find("f")->text, "1.5e3");
  EXPECT_TRUE(v->find("b")->boolean);
  EXPECT_EQ(v->find("z")->kind, JsonKind::Null);
  EXPECT_EQ(v->find("a")->items.size(), 3u);
  EXPECT_EQ(v->pointer("/o/k")->text, "v");
  EXPECT_EQ(v->pointer("/a/1/0")->as_u64(), 2u);
  // Index tokens with a leading zero, an index past the end, a step into a string, and a path
  // without a leading slash all give null; the empty path gives the root itself, by address.
  EXPECT_EQ(v->pointer("/a/01"), nullptr);
  EXPECT_EQ(v->pointer("/a/3"), nullptr);
  EXPECT_EQ(v->pointer("/s/x"), nullptr);
  EXPECT_EQ(v->pointer("o"), nullptr);
  EXPECT_EQ(v->pointer(""), &*v);
  EXPECT_EQ(v->find("missing"), nullptr);
}

TEST(JsonValue, PointerEscapesAndStatusLookup) {
  auto v = parse_json(R"({"a/b":{"m~n":1},"errorDetails":{"status":401}})");
  ASSERT_TRUE(v);
  // ~1 stands for a slash and ~0 for a tilde inside a key, so "a/b" and "m~n" are reached without
  // splitting on their own characters.
  EXPECT_EQ(v->pointer("/a~1b/m~0n")->as_i64(), 1);
  EXPECT_EQ(v->pointer("/errorDetails/status")->as_i64(), 401);
}

TEST(JsonValue, RepeatedKeyKeepsTheLastValue) {
  auto v = parse_json(R"({"k":1,"k":2})");
  ASSERT_TRUE(v);
  // Both entries collapse into one member, which holds the later value.
  EXPECT_EQ(v->members.size(), 1u);
  EXPECT_EQ(v->find("k")->as_i64(), 2);
}

// Each row gives what as_i64 and as_u64 must return for that text: 2^63 fits only u64, 2^64 fits
// neither, and "-0" counts as neither integer.
TEST(JsonValue, IntegerLimits) {
  const struct {
    const char* text;
    std::optional<std::int64_t> i64;
    std::optional<std::uint64_t> u64;
  } cases[] = {
      {"9223372036854775807", INT64_MAX, 9223372036854775807u},
      {"9223372036854775808", std::nullopt, 9223372036854775808u},
      {"-9223372036854775808", INT64_MIN, std::nullopt},
      {"-9223372036854775809", std::nullopt, std::nullopt},
      {"18446744073709551616", std::nullopt, std::nullopt},
      {"-0", std::nullopt, std::nullopt},
      {"0", 0, 0u},
  };
  for (const auto& c : cases) {
    auto v = parse_json(c.text);
    ASSERT_TRUE(v) << c.text;
    EXPECT_EQ(v->as_i64(), c.i64) << c.text;
    EXPECT_EQ(v->as_u64(), c.u64) << c.text;
  }
}

// Columns are 1-based and point at the offending character, with 0 for empty input: in "[1,]"
// column 4 is the closing bracket. 127 nested arrays still parse, and the 128th opening bracket
// hits the recursion limit.
TEST(JsonValue, Faults) {
  const struct {
    std::string input;
    const char* text;
  } cases[] = {
      {"", "EOF while parsing a value at line 1 column 0"},
      {"[1,]", "trailing comma at line 1 column 4"},
      {"[1 2]", "expected `,` or `]` at line 1 column 4"},
      {"{\"a\":1,}", "trailing comma at line 1 column 8"},
      {"{\"a\" 1}", "expected `:` at line 1 column 6"},
      {"{1:1}", "key must be a string at line 1 column 2"},
      {"[tru]", "expected ident at line 1 column 5"},
      {"{} {}", "trailing characters at line 1 column 4"},
      {"+1", "expected value at line 1 column 1"},
      {"1e999", "number out of range at line 1 column 5"},
      {"\"\\uDE00\"", "lone leading surrogate in hex escape at line 1 column 7"},
      {std::string(127, '[') + std::string(127, ']'), "ok"},
      {std::string(128, '['), "recursion limit exceeded at line 1 column 128"},
  };
  for (const auto& c : cases) EXPECT_EQ(error_of(c.input), c.text) << c.input;
}

TEST(JsonValue, TypedReadsGiveTheReaderMessages) {
  const struct {
    const char* input;
    const char* as_string;
    const char* as_bool;
  } cases[] = {
      {"true", "invalid type: boolean `true`, expected a string", nullptr},
      {"\"yes\"", nullptr, "invalid type: string \"yes\", expected a boolean"},
      {"null", "invalid type: null, expected a string", "invalid type: null, expected a boolean"},
      {"5", "invalid type: integer `5`, expected a string", "invalid type: integer `5`, expected a boolean"},
      {"-5", "invalid type: integer `-5`, expected a string", nullptr},
      {"2.50", "invalid type: floating point `2.5`, expected a string", nullptr},
      {"[]", "invalid type: sequence, expected a string", "invalid type: sequence, expected a boolean"},
      {"{}", "invalid type: map, expected a string", "invalid type: map, expected a boolean"},
      {"\"a\\\"\\\\\\n\\u0001\"", nullptr, "invalid type: string \"a\\\"\\\\\\n\\u{1}\", expected a boolean"},
  };
  for (const auto& c : cases) {
    auto v = parse_json(c.input);
    ASSERT_TRUE(v) << c.input;
    if (c.as_string) {
      EXPECT_EQ(json_as_string(*v).error().message, c.as_string);
    }
    if (c.as_bool) {
      EXPECT_EQ(json_as_bool(*v).error().message, c.as_bool);
    }
  }
  EXPECT_EQ(json_as_string(*parse_json("\"x\"")).value(), "x");
  EXPECT_EQ(json_as_bool(*parse_json("false")).value(), false);
}

// By default keys are sorted by byte value, so "Z" comes before "z"; as_read keeps input order.
// Either way numbers come out as written (-2.5e3 stays), and the newline in the token is escaped
// again.
TEST(JsonValue, WritesCompactWithSortedKeys) {
  auto v = parse_json(R"({"token":"t\n","sessionType":"game","a":[1,-2.5e3,true,null,{"z":0,"Z":1}]})");
  ASSERT_TRUE(v);
  std::string out;
  json_write_value(out, *v);
  EXPECT_EQ(out, R"({"a":[1,-2.5e3,true,null,{"Z":1,"z":0}],"sessionType":"game","token":"t\n"})");
  out.clear();
  json_write_value(out, *v, JsonKeyOrder::as_read);
  EXPECT_EQ(out, R"({"token":"t\n","sessionType":"game","a":[1,-2.5e3,true,null,{"z":0,"Z":1}]})");
}

}  // namespace
