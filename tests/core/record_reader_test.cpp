// The record readers, through the same code as record-reader-driver: each
// case is a record name, an input and the exact line the driver prints.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "platform/process.hpp"
#include "support/record_reader.hpp"
#include "support/run_driver.hpp"

namespace {

using launcher::testing::read_record_line;

// A pretty manifest, one key per line from line 2 on; `changes` replaces a
// key's value text, or drops the key when the text is empty.
std::string manifest(const std::map<std::string, std::string>& changes = {}, const std::string& extra = "") {
  const std::vector<std::pair<std::string, std::string>> lines = {
      {"schemaVersion", "1"},
      {"channel", "\"stable\""},
      {"version", "\"1.2.0\""},
      {"publishedAt", "\"2024-05-01T12:00:00Z\""},
      {"serverName", "\"Velmora EU\""},
      {"releaseNotes", "[\"Faster start\", \"Fixes\"]"},
      {"client",
       R"({"url": "https://r.example/c.bin", "sha256": "ab12", "sizeBytes": 1048576, "fileName": "c.bin"})"},
      {"runtimes",
       R"({"windows": {"url": "https://r.example/r.exe", "sha256": "cd34", "sizeBytes": 2048, "fileName": "r.exe"}})"},
  };
  std::string out = "{";
  bool first = true;
  // Walks the defaults in their fixed order, so changing a key's text never moves that key to
  // another line.
  for (const auto& [key, value] : lines) {
    auto it = changes.find(key);
    // A change wins over the default text; keys not named in `changes` keep theirs.
    const std::string& text = it == changes.end() ? value : it->second;
    if (text.empty()) continue;
    // The comma goes before every key but the first, so dropping any key, including the first,
    // leaves no stray or trailing comma.
    out += first ? "\n" : ",\n";
    first = false;
    out += "  \"" + key + "\": " + text;
  }
  if (!extra.empty()) out += ",\n  \"extra\": " + extra;
  return out + "\n}";
}

// The line the driver prints for manifest(): "ok ", then the record compacted with keys in
// declaration order rather than sorted, and the runtime platforms absent from the input printed as
// null.
const std::string kManifestOk =
    R"(ok {"schemaVersion":1,"channel":"stable","version":"1.2.0","publishedAt":"2024-05-01T12:00:00Z","serverName":"Velmora EU","releaseNotes":["Faster start","Fixes"],"client":{"url":"https://r.example/c.bin","sha256":"ab12","sizeBytes":1048576,"fileName":"c.bin"},"runtimes":{"windows":{"url":"https://r.example/r.exe","sha256":"cd34","sizeBytes":2048,"fileName":"r.exe"},"macos":null,"linux":null}})";

// Swaps the first occurrence only, and `from` must be present, since a npos position passed to
// replace makes it throw std::out_of_range. Expected lines are derived from kManifestOk this way,
// so each case spells out only what it changes.
std::string replaced(std::string text, const std::string& from, const std::string& to) {
  text.replace(text.find(from), from.size(), to);
  return text;
}

// Wraps an object holding an array in `depth` arrays, so nested(d) is d + 2 levels deep:
// nested(62) is the 64-level value and nested(63) the 65-level one below. The inner array mixes a
// number with an exponent, a string, null and true, so skipping it has to walk each kind.
std::string nested(int depth) {
  return std::string(depth, '[') + "{\"k\": [1, -2.5e3, \"s\", null, true]}" + std::string(depth, ']');
}

// One row of the table: `name` only labels failures, `record` is the record name handed to the
// reader, and `input` is the raw bytes. `expected` is the whole printed line: "ok " plus the
// compact record, or "err " plus the message with its line and column.
struct Case {
  const char* name;
  std::string record;
  std::string input;
  std::string expected;
};

// Besides objects, records may come as arrays with the fields in declaration order, nested records
// included. An AccountResponse array may stop early, leaving the rest null, while AuthResponse
// rejects both fewer and more than three elements. Built at run time because several inputs and
// expected lines come from manifest(), replaced() and nested().
std::vector<Case> cases() {
  // Every accepted AuthResponse in the table has token t, email e and username u, and prints its
  // fields in this order whatever order or form the input used.
  const std::string auth_ok = R"(ok {"token":"t","email":"e","username":"u"})";
  // Expected line when no windows runtime is given: an empty runtimes object and one with windows
  // set to null print the same.
  const std::string no_runtimes = replaced(
      kManifestOk,
      R"({"windows":{"url":"https://r.example/r.exe","sha256":"cd34","sizeBytes":2048,"fileName":"r.exe"},)",
      R"({"windows":null,)");
  return {
      // Whole-input rules.
      {"empty input", "InstalledRecord", "", "err EOF while parsing a value at line 1 column 0"},
      {"whitespace only", "InstalledRecord", " \n\t", "err EOF while parsing a value at line 2 column 1"},
      {"byte-order mark", "ReleaseManifest", "\xEF\xBB\xBF" + manifest(),
       "err expected value at line 1 column 1"},
      {"number for a record", "ReleaseManifest", "5",
       "err invalid type: integer `5`, expected struct ReleaseManifest at line 1 column 1"},
      {"string for a record", "AuthResponse", R"(  "a\"b\\c")",
       R"(err invalid type: string "a\"b\\c", expected struct AuthResponse at line 1 column 11)"},
      {"misspelt null for a record", "AuthResponse", "nul",
       "err EOF while parsing a value at line 1 column 3"},
      {"no value at all", "AuthResponse", "x", "err expected value at line 1 column 1"},
      {"second object after the record", "ReleaseManifest", manifest() + "\n{}",
       "err trailing characters at line 11 column 1"},
      {"trailing whitespace", "ReleaseManifest", manifest() + " \r\n\t", kManifestOk},

      // Object form.
      {"manifest", "ReleaseManifest", manifest(), kManifestOk},
      {"missing channel names line and column of the brace", "ReleaseManifest", manifest({{"channel", ""}}),
       "err missing field `channel` at line 9 column 1"},
      {"deeply nested undeclared key", "ReleaseManifest", manifest({}, nested(5000)), kManifestOk},
      {"undeclared key whose object lacks a value", "ReleaseManifest", manifest({}, R"({"a": })"),
       "err expected value at line 10 column 18"},
      {"undeclared key with a malformed number", "AuthResponse",
       R"({"x":[1,2.],"token":"t","email":"e","username":"u"})", "err invalid number at line 1 column 11"},
      {"undeclared key repeated", "AuthResponse",
       R"({"x":1,"token":"t","x":{},"email":"e","x":"","username":"u"})", auth_ok},
      {"duplicate key, equal values", "AuthResponse",
       R"({"token":"t","token":"t","email":"e","username":"u"})",
       "err duplicate field `token` at line 1 column 20"},
      {"duplicate key fails before its broken value", "AuthResponse", R"({"token":"t","token" : [}})",
       "err duplicate field `token` at line 1 column 21"},
      {"duplicate key written with an escape", "AuthResponse", R"({"token":"t","\u0074oken":"t"})",
       "err duplicate field `token` at line 1 column 25"},
      {"escaped first letter of a key", "AuthResponse", R"({"\u0074oken":"t","email":"e","username":"u"})",
       auth_ok},
      {"keys in any order", "AuthResponse", R"({"username":"u","email":"e","token":"t"})", auth_ok},
      {"missing username", "AuthResponse", R"({"token":"t","email":"e"})",
       "err missing field `username` at line 1 column 25"},
      {"first missing key in declaration order", "AuthResponse", R"({"email":"e"})",
       "err missing field `token` at line 1 column 13"},
      {"key letter case matters", "AuthResponse", R"({"Token":"t","email":"e","username":"u"})",
       "err missing field `token` at line 1 column 40"},
      {"empty account", "AccountResponse", "{}", "err missing field `discord_verified` at line 1 column 2"},
      {"account with only discord_verified", "AccountResponse", R"({"discord_verified":false})",
       R"(ok {"discord_verified":false,"email":null,"level":null,"username":null})"},
      {"camelCase discordVerified is undeclared", "AccountResponse", R"({"discordVerified":true})",
       "err missing field `discord_verified` at line 1 column 24"},
      {"level null", "AccountResponse", R"({"discord_verified":true,"level":null,"email":"e"})",
       R"(ok {"discord_verified":true,"email":"e","level":null,"username":null})"},
      {"level 0", "AccountResponse", R"({"discord_verified":true,"level":0})",
       R"(ok {"discord_verified":true,"email":null,"level":0,"username":null})"},
      {"level -1", "AccountResponse", R"({"discord_verified":true,"level":-1})",
       "err invalid value: integer `-1`, expected u32 at line 1 column 35"},
      {"level above u32", "AccountResponse", R"({"discord_verified":true,"level":4294967296})",
       "err invalid value: integer `4294967296`, expected u32 at line 1 column 43"},
      {"level largest u32", "AccountResponse", R"({"discord_verified":true,"level":4294967295})",
       R"(ok {"discord_verified":true,"email":null,"level":4294967295,"username":null})"},
      {"level true", "AccountResponse", R"({"discord_verified":true,"level":true})",
       "err invalid type: boolean `true`, expected u32 at line 1 column 37"},
      {"level minus zero", "AccountResponse", R"({"discord_verified":true,"level":-0})",
       "err invalid type: floating point `-0.0`, expected u32 at line 1 column 35"},
      {"level with exponent", "AccountResponse", R"({"discord_verified":true,"level":1e3})",
       "err invalid type: floating point `1000.0`, expected u32 at line 1 column 36"},
      {"small level written out without exponent", "AccountResponse",
       R"({"discord_verified":true,"level":1e-7})",
       "err invalid type: floating point `0.0000001`, expected u32 at line 1 column 37"},
      {"negative fraction", "AccountResponse", R"({"discord_verified":true,"level":-0.00125})",
       "err invalid type: floating point `-0.00125`, expected u32 at line 1 column 41"},
      {"huge level written out in full", "AccountResponse", R"({"discord_verified":true,"level":1e300})",
       "err invalid type: floating point `1" + std::string(300, '0') +
           ".0`, expected u32 at line 1 column 38"},
      {"level as text", "AccountResponse", R"({"discord_verified":true,"level":"5"})",
       R"(err invalid type: string "5", expected u32 at line 1 column 36)"},
      {"bool given as a string", "AccountResponse", R"({"discord_verified":"yes"})",
       R"(err invalid type: string "yes", expected a boolean at line 1 column 25)"},
      {"sizeBytes with a fraction", "ReleaseManifest",
       manifest({{"client", R"({"url": "u", "sha256": "s", "sizeBytes": 1048576.0, "fileName": "c.bin"})"}}),
       "err invalid type: floating point `1048576.0`, expected u64 at line 8 column 62"},
      {"sizeBytes above u64 is a double", "ReleaseManifest",
       manifest({{"client",
                  R"({"url": "u", "sha256": "s", "sizeBytes": 18446744073709551616, "fileName": "c"})"}}),
       "err invalid type: floating point `18446744073709552000.0`, expected u64 at line 8 column 73"},
      {"sizeBytes largest u64", "ReleaseManifest",
       manifest({{"client",
                  R"({"url": "u", "sha256": "s", "sizeBytes": 18446744073709551615, "fileName": "c"})"}}),
       replaced(
           kManifestOk,
           R"("client":{"url":"https://r.example/c.bin","sha256":"ab12","sizeBytes":1048576,"fileName":"c.bin"})",
           R"("client":{"url":"u","sha256":"s","sizeBytes":18446744073709551615,"fileName":"c"})")},
      {"sizeBytes negative", "ReleaseManifest",
       manifest({{"client", R"({"url": "u", "sha256": "s", "sizeBytes": -5, "fileName": "c"})"}}),
       "err invalid value: integer `-5`, expected u64 at line 8 column 55"},
      {"empty release notes", "ReleaseManifest", manifest({{"releaseNotes", "[]"}}),
       replaced(kManifestOk, R"(["Faster start","Fixes"])", "[]")},
      {"release notes null", "ReleaseManifest", manifest({{"releaseNotes", "null"}}),
       "err invalid type: null, expected a sequence at line 7 column 22"},
      {"release note null", "ReleaseManifest", manifest({{"releaseNotes", "[null]"}}),
       "err invalid type: null, expected a string at line 7 column 23"},
      {"release notes as an object", "ReleaseManifest", manifest({{"releaseNotes", "{}"}}),
       "err invalid type: map, expected a sequence at line 7 column 18"},
      {"text given as an array", "ReleaseManifest", manifest({{"channel", "[]"}}),
       "err invalid type: sequence, expected a string at line 3 column 13"},
      {"empty runtimes", "ReleaseManifest", manifest({{"runtimes", "{}"}}), no_runtimes},
      {"runtimes with windows null", "ReleaseManifest", manifest({{"runtimes", R"({"windows": null})"}}),
       no_runtimes},
      {"runtimes null", "ReleaseManifest", manifest({{"runtimes", "null"}}),
       "err invalid type: null, expected struct RuntimeArtifacts at line 9 column 18"},
      {"artifact missing a key", "ReleaseManifest",
       manifest({{"client", R"({"url": "u", "sha256": "s", "sizeBytes": 1})"}}),
       "err missing field `fileName` at line 8 column 55"},
      {"artifact as a number", "ReleaseManifest", manifest({{"client", "7"}}),
       "err invalid type: integer `7`, expected struct Artifact at line 8 column 13"},

      // Undeclared values of every kind, and their faults at a shallow depth.
      {"undeclared value of every kind", "AuthResponse",
       R"({"x":{"a":[0,-0,12,-2.5e-3,1E+2,true,false,null,"\u00e9\n\"\\\/\b\f\r\t",{},[]],"b":{"c":"caf)"
       "\xC3\xA9"
       R"("}},"token":"t","email":"e","username":"u"})",
       auth_ok},
      {"undeclared value 64 levels deep", "AuthResponse",
       "{\"x\":" + nested(62) + R"(,"token":"t","email":"e","username":"u"})", auth_ok},
      {"undeclared value 65 levels deep", "AuthResponse",
       "{\"x\":" + nested(63) + R"(,"token":"t","email":"e","username":"u"})", auth_ok},
      {"undeclared nested bytes that are not UTF-8", "AuthResponse", "{\"x\":[[\"ok\",\"\xFF\"]]",
       "err invalid unicode code point at line 1 column 15"},
      {"undeclared nested invalid escape", "AuthResponse", R"({"x":{"k":"\q"}})",
       "err invalid escape at line 1 column 13"},
      {"undeclared nested bad hex digit", "AuthResponse", R"({"x":{"k":"\u12G4"}})",
       "err invalid escape at line 1 column 16"},
      {"undeclared nested control character", "AuthResponse", "{\"x\":{\"k\":\"a\x01\"}}",
       "err control character (\\u0000-\\u001F) found while parsing a string at line 1 column 13"},
      {"undeclared nested misspelt null", "AuthResponse", R"({"x":[1,nul]})",
       "err expected ident at line 1 column 12"},
      {"undeclared nested leading zero", "AuthResponse", R"({"x":{"n":01}})",
       "err invalid number at line 1 column 12"},
      {"undeclared nested missing colon", "AuthResponse", R"({"x":{"n" 1}})",
       "err expected `:` at line 1 column 11"},
      {"undeclared array with trailing comma", "AuthResponse", R"({"x":[1,]})",
       "err expected value at line 1 column 9"},
      {"undeclared object with trailing comma", "AuthResponse", R"({"x":{"a":1,}})",
       "err key must be a string at line 1 column 13"},
      {"undeclared array missing a comma", "AuthResponse", R"({"x":[1 2]})",
       "err expected `,` or `]` at line 1 column 9"},
      {"undeclared object missing a comma", "AuthResponse", R"({"x":{"a":1 "b":2}})",
       "err expected `,` or `}` at line 1 column 13"},
      {"undeclared value cut off after a comma", "AuthResponse", R"({"x":[{"a":[1,)",
       "err EOF while parsing a value at line 1 column 14"},
      {"undeclared string cut off", "AuthResponse", R"({"x":{"a":"b)",
       "err EOF while parsing a string at line 1 column 12"},
      {"undeclared number cut off", "AuthResponse", R"({"x":-)", "err invalid number at line 1 column 6"},

      // Array form.
      {"auth array of three", "AuthResponse", R"(["t","e","u"])", auth_ok},
      {"auth array of two", "AuthResponse", R"(["t","e"])",
       "err invalid length 2, expected struct AuthResponse with 3 elements at line 1 column 9"},
      {"auth array of four", "AuthResponse", R"(["t","e","u","x"])",
       "err trailing characters at line 1 column 14"},
      {"auth array with trailing comma", "AuthResponse", R"(["t","e","u",])",
       "err trailing comma at line 1 column 14"},
      {"auth array missing a comma", "AuthResponse", R"(["t" "e","u"])",
       "err expected `,` or `]` at line 1 column 6"},
      {"account array of one", "AccountResponse", "[true]",
       R"(ok {"discord_verified":true,"email":null,"level":null,"username":null})"},
      {"account array with nulls", "AccountResponse", R"([false,"e",null,"u"])",
       R"(ok {"discord_verified":false,"email":"e","level":null,"username":"u"})"},
      {"empty account array", "AccountResponse", "[]",
       "err invalid length 0, expected struct AccountResponse with 4 elements at line 1 column 2"},
      {"empty verification array", "VerificationCodeResponse", "[]",
       "err invalid length 1, expected struct VerificationCodeResponse with 3 elements at line 1 column 2"},
      {"verification array of three", "VerificationCodeResponse", R"([false,"ABCD2345",600])",
       R"(ok {"verified":false,"code":"ABCD2345","expiresIn":600})"},
      {"verification array without lifetime", "VerificationCodeResponse", R"([false,null])",
       "err invalid length 2, expected struct VerificationCodeResponse with 3 elements at line 1 column 12"},
      {"manifest array with nested artifact arrays", "ReleaseManifest",
       R"([1,"stable","1.2.0","2024-05-01T12:00:00Z","Velmora EU",["Faster start","Fixes"],)"
       R"(["https://r.example/c.bin","ab12",1048576,"c.bin"],)"
       R"([["https://r.example/r.exe","cd34",2048,"r.exe"],null,null]])",
       kManifestOk},
      {"array form is unterminated", "AuthResponse", R"(["t")",
       "err EOF while parsing a list at line 1 column 4"},

      // VerificationCodeResponse object form.
      {"verification empty object", "VerificationCodeResponse", "{}",
       R"(ok {"verified":false,"code":null,"expiresIn":null})"},
      {"verification verified null", "VerificationCodeResponse", R"({"verified":null})",
       "err invalid type: null, expected a boolean at line 1 column 16"},
      {"verification lifetime 1.5", "VerificationCodeResponse", R"({"expiresIn":1.5})",
       "err invalid type: floating point `1.5`, expected u32 at line 1 column 16"},
      {"verification lifetime as text", "VerificationCodeResponse", R"({"expiresIn":"600"})",
       R"(err invalid type: string "600", expected u32 at line 1 column 18)"},
      {"verification body followed by x", "VerificationCodeResponse", "{}x",
       "err trailing characters at line 1 column 3"},

      // Faults of the JSON text.
      {"unterminated string", "AuthResponse", R"({"token":"t)",
       "err EOF while parsing a string at line 1 column 11"},
      {"control character in a string", "AuthResponse", "{\"token\":\"t\x01\"}",
       "err control character (\\u0000-\\u001F) found while parsing a string at line 1 column 12"},
      {"invalid escape", "AuthResponse", R"({"token":"\x"})", "err invalid escape at line 1 column 12"},
      {"bad hex digit", "AuthResponse", R"({"token":"\u00g0"})", "err invalid escape at line 1 column 15"},
      {"short hex escape", "AuthResponse", R"({"token":"\u00)",
       "err EOF while parsing a string at line 1 column 14"},
      {"lone trailing surrogate", "AuthResponse", R"({"token":"\uDC00"})",
       "err lone leading surrogate in hex escape at line 1 column 16"},
      {"leading surrogate then text", "AuthResponse", R"({"token":"\uD83Dx"})",
       "err unexpected end of hex escape at line 1 column 17"},
      {"leading surrogate then another escape", "AuthResponse", R"({"token":"\uD83D\n"})",
       "err unexpected end of hex escape at line 1 column 18"},
      {"leading surrogate then a non-surrogate", "AuthResponse", R"({"token":"\uD83D\u0041"})",
       "err lone leading surrogate in hex escape at line 1 column 22"},
      {"surrogate pair and escapes decode", "AuthResponse",
       R"({"token":"\uD83D\uDE00\u00e9\/\b\f\n\r\t\"\\","email":"e","username":"u"})",
       "ok "
       "{\"token\":\"\xF0\x9F\x98\x80\xC3\xA9/\\b\\f\\n\\r\\t\\\"\\\\\",\"email\":\"e\",\"username\":\"u\"}"},
      {"bytes that are not UTF-8", "AuthResponse", "{\"token\":\"\xFF\"}",
       "err invalid unicode code point at line 1 column 12"},
      {"overlong UTF-8", "AuthResponse", "{\"token\":\"\xC0\xAF\"}",
       "err invalid unicode code point at line 1 column 13"},
      {"UTF-8 surrogate bytes", "AuthResponse", "{\"token\":\"\xED\xA0\x80\"}",
       "err invalid unicode code point at line 1 column 14"},
      {"truncated UTF-8 in an undeclared key", "AuthResponse", "{\"x\":\"\xE2\x82\"}",
       "err invalid unicode code point at line 1 column 9"},
      {"valid UTF-8 passes", "AuthResponse",
       "{\"token\":\"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\",\"email\":\"e\",\"username\":\"u\"}",
       "ok {\"token\":\"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\",\"email\":\"e\",\"username\":\"u\"}"},
      {"leading zero", "AccountResponse", R"({"discord_verified":true,"level":01})",
       "err invalid number at line 1 column 35"},
      {"minus without digits", "AccountResponse", R"({"discord_verified":true,"level":-})",
       "err invalid number at line 1 column 35"},
      {"fraction without digits", "AccountResponse", R"({"discord_verified":true,"level":1.})",
       "err invalid number at line 1 column 36"},
      {"number at the end of the input", "AccountResponse", R"({"discord_verified":true,"level":1.)",
       "err EOF while parsing a value at line 1 column 35"},
      {"exponent without digits", "AccountResponse", R"({"discord_verified":true,"level":1e+})",
       "err invalid number at line 1 column 37"},
      {"number out of range", "AccountResponse", R"({"discord_verified":true,"level":1e400})",
       "err number out of range at line 1 column 38"},
      {"tiny number is a double", "AccountResponse", R"({"discord_verified":true,"level":1e-400})",
       "err invalid type: floating point `0.0`, expected u32 at line 1 column 39"},
      {"missing colon", "AuthResponse", R"({"token" "t"})", "err expected `:` at line 1 column 10"},
      {"missing comma", "AuthResponse", R"({"token":"t" "email":"e"})",
       "err expected `,` or `}` at line 1 column 14"},
      {"key that is no string", "AuthResponse", R"({token:"t"})",
       "err key must be a string at line 1 column 2"},
      {"comma before the first key", "AuthResponse", R"({,"token":"t"})",
       "err key must be a string at line 1 column 2"},
      {"trailing comma in an object", "AuthResponse", R"({"token":"t",})",
       "err trailing comma at line 1 column 14"},
      {"misspelt true", "AccountResponse", R"({"discord_verified":tru})",
       "err expected ident at line 1 column 24"},
      {"unterminated object", "AuthResponse", R"({"token":"t")",
       "err EOF while parsing an object at line 1 column 12"},
      {"value missing at the end", "AuthResponse", R"({"token":)",
       "err EOF while parsing a value at line 1 column 9"},
      {"unterminated undeclared list", "AuthResponse", R"({"x":[1,)",
       "err EOF while parsing a value at line 1 column 8"},
      {"unterminated undeclared object", "AuthResponse", R"({"x":{"a":1)",
       "err EOF while parsing an object at line 1 column 11"},
      {"carriage return is no line break", "AuthResponse", "{\r\r\"token\" \r x",
       "err expected `:` at line 1 column 14"},
      {"positions count lines", "AuthResponse", "{\n\"token\":\"t\",\n  \"token\"",
       "err duplicate field `token` at line 3 column 9"},
  };
}

// Each case runs the same reader the driver uses. has_value must hold because nullopt is kept for
// record names the reader does not know, which no row here uses.
TEST(RecordReader, Cases) {
  for (const auto& c : cases()) {
    // Tags any failure in the loop with the case name, since the loop itself gives no clue which
    // row failed.
    SCOPED_TRACE(c.name);
    auto line = read_record_line(c.record, c.input);
    ASSERT_TRUE(line.has_value());
    EXPECT_EQ(*line, c.expected);
  }
}

// Artifact shows up only as a nested struct in messages; as a top-level record name it is unknown,
// so the reader gives nullopt rather than an err line.
TEST(RecordReader, UnknownRecordName) { EXPECT_FALSE(read_record_line("Artifact", "{}")); }

// The driver binary on fixture files, as other pieces' tests run it.
TEST(RecordReaderDriver, PrintsTheRecordOrTheError) {
  // The process id keeps concurrent test processes from writing the same input file.
  const auto dir = std::filesystem::temp_directory_path() /
                   ("record-reader-driver-test-" + std::to_string(launcher::platform::current_process_id()));
  std::filesystem::create_directories(dir);
  // Writes the content to the fixture file, runs the driver with the record name and path, and
  // returns what it printed. The exit code is 0 for err lines too, so faults are told apart by the
  // output, not the status.
  const auto run = [&](const std::string& record, const std::string& content) {
    const auto input = dir / "input.json";
    // Binary mode writes the bytes unchanged, with no newline translation. The temporary stream is
    // closed at the end of this statement, so the file is complete before the driver reads it.
    std::ofstream(input, std::ios::binary) << content;
    // Takes the path as UTF-8 and copies its bytes, so the driver receives UTF-8 rather than the
    // narrow-string conversion of path::string().
    const std::u8string path = input.u8string();
    auto run = launcher::testing::run_driver("record-reader-driver",
                                             {record, std::string(path.begin(), path.end())});
    EXPECT_EQ(run.exit_code, 0);
    return run.output;
  };
  // The driver prints the same line read_record_line gives, followed by a newline.
  EXPECT_EQ(run("ReleaseManifest", manifest()), kManifestOk + "\n");
  // Same position as the in-process case: line numbers count the file's own newlines.
  EXPECT_EQ(run("ReleaseManifest", manifest({{"channel", ""}})),
            "err missing field `channel` at line 9 column 1\n");
  EXPECT_EQ(run("InstalledRecord", ""), "err EOF while parsing a value at line 1 column 0\n");
  // PersistedLauncherSession is read only through the driver here; the in-process table has no
  // case for it.
  EXPECT_EQ(run("PersistedLauncherSession", R"({"email":"a@b.c","username":"Ann","protectedToken":"00ff"})"),
            "ok {\"email\":\"a@b.c\",\"username\":\"Ann\",\"protectedToken\":\"00ff\"}\n");
  // Removes the fixture directory and its input file once all runs are done.
  std::filesystem::remove_all(dir);
}

}  // namespace
