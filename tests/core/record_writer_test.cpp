// Exact bytes of every record writer, the string escaping and the doubles.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "core/json_value.hpp"
#include "core/json_writer.hpp"
#include "core/records.hpp"

namespace {

using namespace launcher::core;

// The indented layout puts each of the five fields on its own line under a two-space indent, so
// with the braces the text is seven lines; reading it back checks that the writer and
// installed_record_from_json use the same key names.
TEST(RecordWriter, InstalledRecordIsSevenPrettyLines) {
  const InstalledRecord record{"1.2.0", "c.bin", "d1", "r.exe", "d2"};
  const std::string text = installed_record_to_json(record);
  EXPECT_EQ(text,
            "{\n"
            "  \"version\": \"1.2.0\",\n"
            "  \"clientFile\": \"c.bin\",\n"
            "  \"clientSha256\": \"d1\",\n"
            "  \"runtimeFile\": \"r.exe\",\n"
            "  \"runtimeSha256\": \"d2\"\n"
            "}");
  // What is written reads back.
  auto back = installed_record_from_json(text);
  // ASSERT ends the test when reading fails, so the dereference on the next line never runs on an
  // error result; the streamed error text says why it failed.
  ASSERT_TRUE(back) << back.error().text();
  EXPECT_EQ(back->runtimeSha256, "d2");
}

// Each case pairs one writer's output with its exact compact text: no spaces, keys in field order,
// and an empty optional written as null rather than left out.
TEST(RecordWriter, CompactForms) {
  struct Case {
    const char* name;
    std::string actual;
    const char* expected;
  };
  const Case cases[] = {
      {"saved session", persisted_session_to_json({"a@b.c", "Ann", "00ff"}),
       R"({"email":"a@b.c","username":"Ann","protectedToken":"00ff"})"},
      {"session view without level", session_view_to_json({"a@b.c", "Ann", true, std::nullopt, false}),
       R"({"email":"a@b.c","username":"Ann","discordVerified":true,"level":null,"remembered":false})"},
      {"session view reply with level", session_view_reply({"a@b.c", "Ann", false, 7, true}),
       R"({"email":"a@b.c","username":"Ann","discordVerified":false,"level":7,"remembered":true})"},
      {"nothing installed", install_state_reply({false, std::nullopt, "/home/p/.local/share/x"}),
       R"({"installed":false,"installedVersion":null,"installDirectory":"/home/p/.local/share/x"})"},
      {"installed", install_state_reply({true, "1.2.0", "D"}),
       R"({"installed":true,"installedVersion":"1.2.0","installDirectory":"D"})"},
      {"update check without notes",
       update_check_reply({"1.2.0", "stable", "2024-05-01", "EU", {}, 3072, true}),
       R"({"version":"1.2.0","channel":"stable","publishedAt":"2024-05-01","serverName":"EU","releaseNotes":[],"downloadBytes":3072,"updateAvailable":true})"},
      {"update check with notes",
       update_check_reply({"1", "c", "p", "s", {"a", "b\"c"}, 18446744073709551615u, false}),
       R"({"version":"1","channel":"c","publishedAt":"p","serverName":"s","releaseNotes":["a","b\"c"],"downloadBytes":18446744073709551615,"updateAvailable":false})"},
      {"sign-out after three files", sign_out_reply({3, true}),
       R"({"removedSavedLogins":3,"launcherSessionCleared":true})"},
      {"verification code", verification_code_reply({false, "ABCD2345", 600}),
       R"({"verified":false,"code":"ABCD2345","expiresIn":600})"},
      {"verified without code", verification_code_reply({true, std::nullopt, std::nullopt}),
       R"({"verified":true,"code":null,"expiresIn":null})"},
      {"manifest progress", download_progress_to_json({"manifest", "Fetching release manifest", 0, 0, 5.0}),
       R"({"stage":"manifest","message":"Fetching release manifest","downloadedBytes":0,"totalBytes":0,"percent":5.0})"},
      {"a third of the client", download_progress_to_json({"client", "Downloading", 1, 3, 1.0 / 3.0 * 100.0}),
       R"({"stage":"client","message":"Downloading","downloadedBytes":1,"totalBytes":3,"percent":33.33333333333333})"},
  };
  // The case name is streamed so that a failure shows which writer produced the wrong text.
  for (const auto& c : cases) EXPECT_EQ(c.actual, c.expected) << c.name;
}

TEST(RecordWriter, StringEscaping) {
  std::string out;
  json_write_string(out, "q\" b\\ t\t \xC3\xA9 / \x7F \x1B \x01 \b\f\n\r \xF0\x9F\x98\x80");
  EXPECT_EQ(out, "\"q\\\" b\\\\ t\\t \xC3\xA9 / \x7F \\u001b \\u0001 \\b\\f\\n\\r \xF0\x9F\x98\x80\"");
  out.clear();
  json_write_string(out, std::string_view("a\0b", 3));
  EXPECT_EQ(out, "\"a\\u0000b\"");
}

// Whole values keep a trailing ".0" up to 10^15, magnitudes below 0.00001 or from 10^16 up switch
// to exponent form, and infinities and NaN become null, since JSON has no literal for them.
TEST(RecordWriter, Doubles) {
  const double inf = std::numeric_limits<double>::infinity();
  // In the 2^-29 * 100 case the value is about 1.86e-7, below 0.00001, so it is expected in
  // exponent form; 9007199254740993 is 2^53 + 1, which a double cannot hold, so the literal
  // already rounds to 9007199254740992 before the writer sees it.
  const struct {
    double value;
    const char* text;
  } cases[] = {
      {5.0, "5.0"},
      {100.0, "100.0"},
      {0.0, "0.0"},
      {-0.0, "-0.0"},
      {1.0 / 3.0 * 100.0, "33.33333333333333"},
      {std::ldexp(1.0, -29) * 100.0, "1.862645149230957e-7"},
      {0.5, "0.5"},
      {99.99, "99.99"},
      {-2.5, "-2.5"},
      {0.00001, "0.00001"},  // the smallest plain decimal
      {0.000001, "1e-6"},    // below it, exponent form
      {0.0000123, "0.0000123"},
      {1e15, "1000000000000000.0"},
      {9007199254740993.0, "9007199254740992.0"},
      {1e16, "1e16"},  // from 10^16 on, exponent form without ".0"
      {1.5e17, "1.5e17"},
      {1.7976931348623157e308, "1.7976931348623157e308"},
      {5e-324, "5e-324"},
      {inf, "null"},
      {-inf, "null"},
      {std::nan(""), "null"},
  };
  // A fresh string per case keeps one case's output from running into the next.
  for (const auto& c : cases) {
    std::string out;
    json_write_double(out, c.value);
    EXPECT_EQ(out, c.text);
  }
}

// The two extremes of each integer writer are checked.
TEST(RecordWriter, Integers) {
  std::string out;
  json_write_u64(out, 0);
  out += ',';
  json_write_u64(out, 18446744073709551615u);
  out += ',';
  // The minimum is written as -9223372036854775807 - 1 because the literal 9223372036854775808
  // does not fit a signed 64-bit type before it is negated.
  json_write_i64(out, -9223372036854775807 - 1);
  EXPECT_EQ(out, "0,18446744073709551615,-9223372036854775808");
}

// The ordered writer puts the commas, the nesting and (indented) the lines.
TEST(JsonWriter, Layouts) {
  // The writer is taken by value, so the same call sequence runs once for each layout, and take()
  // hands back the finished text.
  auto nested = [](JsonWriter w) {
    w.begin_object().key("a").begin_array().u64(1).i64(-2).number(0.5).null().boolean(false);
    // maybe_string with an empty optional writes null, the last element of "a".
    w.string("x").maybe_string(std::nullopt).end_array();
    w.key("b").begin_object().end_object().key("c").begin_array().end_array();
    // json() inserts its text as given, so "[1,2]" stays on one line even in the indented layout,
    // while the key q" is still escaped.
    w.key("d").begin_object().key("q\"").json("[1,2]").end_object().end_object();
    return w.take();
  };
  EXPECT_EQ(nested(JsonWriter()), R"({"a":[1,-2,0.5,null,false,"x",null],"b":{},"c":[],"d":{"q\"":[1,2]}})");
  // Indented, each member and element gets its own line, two spaces deeper per level, but an empty
  // object or array stays as {} or [] on one line.
  EXPECT_EQ(nested(JsonWriter(JsonLayout::indented)),
            "{\n"
            "  \"a\": [\n    1,\n    -2,\n    0.5,\n    null,\n    false,\n    \"x\",\n    null\n  ],\n"
            "  \"b\": {},\n"
            "  \"c\": [],\n"
            "  \"d\": {\n    \"q\\\"\": [1,2]\n  }\n"
            "}");
  // Going on after text it did not write, as at the start; taken, it starts afresh.
  JsonWriter w(std::string("ok "));
  // Started on text it did not write, the writer appends after "ok " with no leading comma, as at
  // the start of a document.
  EXPECT_EQ(w.begin_array().u64(1).end_array().take(), "ok [1]");
  // take() emptied the buffer, so the next value starts a new document with no comma before it.
  EXPECT_EQ(w.u64(2).take(), "2");
}

}  // namespace
