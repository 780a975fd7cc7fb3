/*
 * Tests the release manifest checks and the manifest download. validate_manifest_text checks one
 * text field, validate_artifact checks one download entry, and validate_manifest checks a whole
 * manifest. fetch_release_manifest is run against FakeReleaseServer and against a hand-written raw
 * server. The table-driven tests start from one known-good value, apply one change per case and
 * compare the exact error message. A case that breaks two rules at once therefore pins which check
 * runs first. The fetch tests reuse one serialized manifest, padding it or serving it with
 * different ServeOptions to probe status, length and transport failures.
 */
#include <gtest/gtest.h>

#include <string>

#include "release/manifest_fetch.hpp"
#include "support/fake_release_server.hpp"
#include "support/test_context.hpp"
#include "support/test_server.hpp"

namespace {

using launcher::core::Artifact;
using launcher::core::ReleaseManifest;
using launcher::testing::FakeReleaseServer;
using launcher::testing::ServeOptions;
namespace release = launcher::release;

// Sixty-four hex characters, the digest length validate_artifact accepts. The 63- and 65-digit
// cases remove or append one character to this value.
constexpr const char* digest = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";

// Builds an artifact that passes every check: the URL ends with the file name and the 10-byte size
// is inside the accepted range. The designated initializers run in declaration order, so the URL
// copies name before fileName moves it.
Artifact artifact(std::string name) {
  return {.url = "https://releases.example.com/" + name,
          .sha256 = digest,
          .sizeBytes = 10,
          .fileName = std::move(name)};
}

// The reference manifest, version 1.2.0, with client.bin as the client and game.exe as the
// runtime. The manifest cases read the runtime through runtimes.windows and alter or clear it
// there.
ReleaseManifest good_manifest() {
  return FakeReleaseServer::manifest("1.2.0", artifact("client.bin"), artifact("game.exe"));
}

// Folds a result into one comparable string: "(ok)" on success, otherwise the error message. This
// lets each table hold its expected outcome in a single column.
std::string error_of(const launcher::core::CommandResult<void>& r) {
  return r ? std::string("(ok)") : r.error().message;
}

// validate_manifest_text accepts letters, digits, dots, hyphens, underscores, spaces and a leading
// dot, up to 128 bytes. It refuses empty text, . and .., a doubled dot, 129 bytes or more, either
// slash, a colon, a plus, non-ASCII bytes, a tab and an embedded NUL.
TEST(ManifestText, AcceptsPlainComponentsAndRefusesTheRest) {
  struct Case {
    std::string value;
    bool ok;
  };
  // The NUL case is built with an explicit length of 5, because a plain literal would end at the
  // embedded zero and test only "nul".
  const Case cases[] = {
      {"1.2.3", true},
      {"v1_2 beta", true},
      {std::string(128, 'a'), true},
      {"a.b-c_d", true},
      {".hidden", true},
      {"", false},
      {".", false},
      {"..", false},
      {"1..2", false},
      {std::string(129, 'a'), false},
      {"a/b", false},
      {"a\\b", false},
      {"c:d", false},
      {"1+2", false},
      {"caf\xc3\xa9", false},
      {"tab\there", false},
      {std::string("nul\0x", 5), false},
  };
  for (const auto& c : cases) {
    auto r = release::validate_manifest_text(c.value, "version");
    EXPECT_EQ(r.has_value(), c.ok) << '"' << c.value << '"';
    if (!c.ok) {
      EXPECT_EQ(error_of(r), "The release manifest contains an invalid version.");
    }
  }
  // The second argument is placed into the message as given, so one check serves versions, file
  // names and other fields.
  EXPECT_EQ(error_of(release::validate_manifest_text("..", "installed client filename")),
            "The release manifest contains an invalid installed client filename.");
}

// Each case alters one valid artifact. The last two break two rules at once and show that the file
// name is checked before the size, and the size before the digest.
TEST(ManifestRules, ArtifactChecksInOrder) {
  struct Case {
    const char* what;
    void (*change)(Artifact&);
    const char* text;
  };
  // 536,870,912 bytes (512 MiB) is the largest accepted size; one byte more is refused, and so is
  // zero. Hex digits pass in upper case. Plain HTTP passes only for a loopback host, and any user
  // info in the URL is refused.
  const Case cases[] = {
      {"good", [](Artifact&) {}, "(ok)"},
      {"largest size", [](Artifact& a) { a.sizeBytes = 536'870'912; }, "(ok)"},
      {"upper-case digest",
       [](Artifact& a) { a.sha256 = "ABCDEF0123456789ABCDEF0123456789ABCDEF0123456789ABCDEF0123456789"; },
       "(ok)"},
      {"local http", [](Artifact& a) { a.url = "http://127.0.0.1:8080/x"; }, "(ok)"},
      {"no url", [](Artifact& a) { a.url = "not a url"; }, "The release manifest contains an invalid URL."},
      {"remote http", [](Artifact& a) { a.url = "http://example.com/x"; },
       "Release downloads must use HTTPS. HTTP is allowed only for localhost development."},
      {"credentials", [](Artifact& a) { a.url = "https://user@example.com/x"; },
       "Credentials are not allowed inside release URLs."},
      {"name", [](Artifact& a) { a.fileName = "../game.exe"; },
       "The release manifest contains an invalid artifact filename."},
      {"size 0", [](Artifact& a) { a.sizeBytes = 0; }, "An artifact has an invalid declared size."},
      {"size over", [](Artifact& a) { a.sizeBytes = 536'870'913; },
       "An artifact has an invalid declared size."},
      {"63 digits", [](Artifact& a) { a.sha256.pop_back(); }, "An artifact has an invalid SHA-256 digest."},
      {"65 digits", [](Artifact& a) { a.sha256 += "0"; }, "An artifact has an invalid SHA-256 digest."},
      {"not hex", [](Artifact& a) { a.sha256[10] = 'g'; }, "An artifact has an invalid SHA-256 digest."},
      {"name before size",
       [](Artifact& a) {
         // An empty name together with a zero size: the file name error is the one reported.
         a.fileName = "";
         a.sizeBytes = 0;
       },
       "The release manifest contains an invalid artifact filename."},
      {"size before digest",
       [](Artifact& a) {
         a.sizeBytes = 0;
         a.sha256 = "x";
       },
       "An artifact has an invalid declared size."},
  };
  for (const auto& c : cases) {
    Artifact a = artifact("client.bin");
    c.change(a);
    EXPECT_EQ(error_of(release::validate_artifact(a)), c.text) << c.what;
  }
}

// Names Windows would read as another file or as a device are refused on
// every platform, so a manifest means the same files everywhere.
TEST(ManifestRules, FileNamesWindowsReadsAsAnother) {
  // Refused names have a trailing dot or space, or a stem that is a device name in any letter
  // case. A stem still counts with an extension or with a space before the dot, as in "nul .txt".
  const char* refused[] = {"r.exe.",  "r.exe ", "game.",    "CON",      "con.txt", "Nul.tar.gz", "aux",
                           "PRN.bin", "com1",   "COM9.exe", "lpt1.dat", "LPT9",    "nul .txt"};
  // Kept names only contain or extend a device name, so the device part is not the whole stem.
  // Examples are com10, lpt0, console.exe, a.con and auxiliary.pak.
  const char* kept[] = {"client.bin",      "console.exe", "com10", "lpt0.bin",      "COM.exe",
                        "nul-runtime.bin", "my con.txt",  "a.con", "auxiliary.pak", ".hidden"};
  for (const char* name : refused)
    EXPECT_EQ(error_of(release::validate_artifact(artifact(name))),
              "The release manifest contains an invalid artifact filename.")
        << name;
  for (const char* name : kept)
    EXPECT_EQ(error_of(release::validate_artifact(artifact(name))), "(ok)") << name;
}

// Each case edits the reference manifest and expects the message of the first check that fails.
// The schema number is checked before anything else, and the client is checked before the runtime.
TEST(ManifestRules, ManifestChecksInOrder) {
  struct Case {
    const char* what;
    void (*change)(ReleaseManifest&);
    const char* text;
  };
  // The channel, server name and release-note limits all share this one message.
  const char* limits = "The release manifest exceeds the allowed metadata limits.";
  // Runtime-only rules: a .bat or .cmd extension in any case is refused. The runtime's name may
  // not equal the client's name, ignoring case, nor the client's name plus .download. A client
  // with a .cmd name still passes.
  const Case cases[] = {
      {"good", [](ReleaseManifest&) {}, "(ok)"},
      {"schema 2 beats everything",
       [](ReleaseManifest& m) {
         // Schema 2 combined with a bad version, a zero client size and no runtime still yields
         // the schema message.
         m.schemaVersion = 2;
         m.version = "..";
         m.client.sizeBytes = 0;
         m.runtimes.windows.reset();
       },
       "Manifest schema 2 is not supported by this launcher."},
      {"schema 0", [](ReleaseManifest& m) { m.schemaVersion = 0; },
       "Manifest schema 0 is not supported by this launcher."},
      {"version", [](ReleaseManifest& m) { m.version = "1/2"; },
       "The release manifest contains an invalid version."},
      // The version is the release's folder: Windows would read these as
      // a device or drop the trailing dot or space.
      {"device version", [](ReleaseManifest& m) { m.version = "NUL"; },
       "The release manifest contains an invalid version."},
      {"device version with extension", [](ReleaseManifest& m) { m.version = "con.1"; },
       "The release manifest contains an invalid version."},
      {"numbered device version", [](ReleaseManifest& m) { m.version = "Com3"; },
       "The release manifest contains an invalid version."},
      {"version ending in a space", [](ReleaseManifest& m) { m.version = "1.2 "; },
       "The release manifest contains an invalid version."},
      {"version ending in a dot", [](ReleaseManifest& m) { m.version = "1.2."; },
       "The release manifest contains an invalid version."},
      {"version that only starts like a device", [](ReleaseManifest& m) { m.version = "console 1.2"; },
       "(ok)"},
      {"limits at the edge",
       [](ReleaseManifest& m) {
         // Exactly at each limit: a 32-byte channel, an 80-byte server name and 30 notes of 500
         // bytes each. The next cases add one to each bound.
         m.channel = std::string(32, 'c');
         m.serverName = std::string(80, 's');
         m.releaseNotes.assign(30, std::string(500, 'n'));
       },
       "(ok)"},
      {"31 notes", [](ReleaseManifest& m) { m.releaseNotes.assign(31, "n"); }, limits},
      {"501-byte note", [](ReleaseManifest& m) { m.releaseNotes = {std::string(501, 'n')}; }, limits},
      // 250 two-byte characters are 500 bytes; one more character is over.
      {"note counted in bytes",
       [](ReleaseManifest& m) {
         // The loop makes 502 bytes from only 251 characters, so the limit is crossed by byte
         // count alone.
         std::string note;
         for (int i = 0; i < 251; ++i) note += "\xc3\xa9";
         m.releaseNotes = {note};
       },
       limits},
      {"33-byte channel", [](ReleaseManifest& m) { m.channel = std::string(33, 'c'); }, limits},
      {"81-byte server name", [](ReleaseManifest& m) { m.serverName = std::string(81, 's'); }, limits},
      {"client before runtime",
       [](ReleaseManifest& m) {
         m.client.sizeBytes = 0;
         m.runtimes.windows->sha256 = "bad";
       },
       "An artifact has an invalid declared size."},
      {"no windows runtime, a macos one",
       [](ReleaseManifest& m) {
         // With only a macos runtime present, validate_manifest reports a missing runtime. Here it
         // reads the windows entry, not just any runtime.
         m.runtimes.macos = m.runtimes.windows;
         m.runtimes.windows.reset();
       },
       "This release does not include a runtime for your operating system."},
      {"bad macos entry is never read",
       [](ReleaseManifest& m) {
         // A broken macos entry passes, because only the selected runtime is validated.
         m.runtimes.macos = artifact("mac.app");
         m.runtimes.macos->sha256 = "bad";
         m.runtimes.macos->sizeBytes = 0;
       },
       "(ok)"},
      {"runtime checked", [](ReleaseManifest& m) { m.runtimes.windows->sha256 = "bad"; },
       "An artifact has an invalid SHA-256 digest."},
      // cmd.exe would run a batch runtime and parse the address as commands.
      {"batch runtime", [](ReleaseManifest& m) { m.runtimes.windows->fileName = "start.bat"; },
       "The release manifest contains an invalid artifact filename."},
      {"command script runtime", [](ReleaseManifest& m) { m.runtimes.windows->fileName = "Run.CMD"; },
       "The release manifest contains an invalid artifact filename."},
      {"runtime only named like a batch file",
       [](ReleaseManifest& m) { m.runtimes.windows->fileName = "game.bat.exe"; }, "(ok)"},
      {"client that is a batch file", [](ReleaseManifest& m) { m.client.fileName = "notes.cmd"; }, "(ok)"},
      {"shared file name", [](ReleaseManifest& m) { m.runtimes.windows->fileName = "client.bin"; },
       "The release manifest gives the runtime and the client the same file name."},
      {"shared file name, other case",
       [](ReleaseManifest& m) { m.runtimes.windows->fileName = "Client.BIN"; },
       "The release manifest gives the runtime and the client the same file name."},
      {"runtime named as the client's download",
       [](ReleaseManifest& m) { m.runtimes.windows->fileName = "Client.bin.DOWNLOAD"; },
       "The release manifest gives the runtime and the client clashing file names."},
      // The runtime's download name is free once the runtime is in place.
      {"client named as the runtime's download",
       [](ReleaseManifest& m) { m.client.fileName = "game.exe.download"; }, "(ok)"},
  };
  for (const auto& c : cases) {
    ReleaseManifest m = good_manifest();
    c.change(m);
    EXPECT_EQ(error_of(release::validate_manifest(m)), c.text) << c.what;
  }
}

// A manifest body of exactly `size` bytes: valid JSON padded with spaces.
std::string padded_manifest(const std::string& json, std::size_t size) {
  // The spaces go in just before the final character, so for a body ending in its closing brace
  // the padding is whitespace inside the object. size must be at least json.size().
  std::string body = json;
  body.insert(body.size() - 1, std::string(size - json.size(), ' '));
  return body;
}

// Each test gets one FakeReleaseServer and the serialized reference manifest. fetch_error returns
// "(ok) " plus the fetched version, which shows the whole body arrived and parsed.
class ManifestFetch : public ::testing::Test {
 protected:
  FakeReleaseServer host;
  std::string json = FakeReleaseServer::manifest_json(
      FakeReleaseServer::manifest("1.2.0", artifact("client.bin"), artifact("game.exe")));

  std::string fetch_error(const std::string& url) {
    auto r = release::fetch_release_manifest(launcher::testing::test_context(), url);
    return r ? std::string("(ok) ") + r->version : r.error().message;
  }
};

// 1,048,576 bytes (1 MiB) is the accepted maximum, with or without a Content-Length header. One
// byte more is refused either way.
TEST_F(ManifestFetch, SizeLimitsOnDeclaredAndReceivedLength) {
  const char* too_large = "The release manifest is larger than allowed.";
  struct Case {
    const char* what;
    std::size_t body_size;
    ServeOptions options;
    std::string expected;
  };
  const Case cases[] = {
      {"exactly 1 MiB declared and sent", 1'048'576, {}, "(ok) 1.2.0"},
      {"exactly 1 MiB without a length", 1'048'576, {.no_length = true}, "(ok) 1.2.0"},
      {"one byte over, no length", 1'048'577, {.no_length = true}, too_large},
      {"one byte over, declared", 1'048'577, {}, too_large},
      // Declares too much and never sends a byte: refused on the head alone.
      {"declared over, body stalls", 1'048'577, {.stall_after = 0}, too_large},
      {"declared exactly 1 MiB", 1'048'576, {.declared_length = 1'048'576}, "(ok) 1.2.0"},
  };
  // Each case registers /m.json with its own body and options before fetching.
  for (const auto& c : cases) {
    host.set_manifest_text(padded_manifest(json, c.body_size), "/m.json", c.options);
    EXPECT_EQ(fetch_error(host.manifest_url("/m.json")), c.expected) << c.what;
  }
}

// A length too large for 64 bits is still a declared length, and over the
// limit: refused on the head, as the body would be.
TEST_F(ManifestFetch, DeclaredLengthsBeyondSixtyFourBitsAreOverTheLimit) {
  // The first value is 2^64 − 1, the largest 64-bit value; the second is one past it; the third is
  // far beyond. The body is the small reference JSON, so only the declared length can cause the
  // refusal.
  for (std::string length : {"18446744073709551615", "18446744073709551616", "99999999999999999999999999"}) {
    // A fresh RawServer per length writes the status line and headers by hand, so the oversized
    // Content-Length goes out as written.
    launcher::testing::RawServer raw([&](launcher::testing::RawConnection& connection) {
      connection.read_head();
      connection.write("HTTP/1.1 200 OK\r\nContent-Length: " + length + "\r\n\r\n" + json);
      connection.close();
    });
    EXPECT_EQ(fetch_error(raw.url("/m.json")), "The release manifest is larger than allowed.") << length;
  }
}

// Only prefixes are compared where the message tail carries server or parser detail. 404 and 503
// give the server-error prefix, and an empty 204 body counts as an invalid manifest.
TEST_F(ManifestFetch, StatusAndBodyFailures) {
  host.set_manifest_text(json, "/404.json", {.status = 404});
  EXPECT_EQ(fetch_error(host.manifest_url("/404.json")).rfind("The release server returned an error: ", 0),
            0u);
  host.set_manifest_text(json, "/500.json", {.status = 503});
  EXPECT_EQ(fetch_error(host.manifest_url("/500.json")).rfind("The release server returned an error: ", 0),
            0u);

  host.set_manifest_text("", "/204.json", {.status = 204});
  EXPECT_EQ(fetch_error(host.manifest_url("/204.json")).rfind("The release manifest is invalid: ", 0), 0u);

  // The connection is dropped after 10 bytes of the body, which is reported as a read failure
  // rather than invalid JSON.
  host.set_manifest_text(json, "/cut.json", {.drop_after = 10});
  EXPECT_EQ(fetch_error(host.manifest_url("/cut.json")).rfind("Could not read the release manifest: ", 0),
            0u);

  // Truncated JSON is an invalid manifest, and the parser detail names the line.
  host.set_manifest_text("{\"schemaVersion\": 1,", "/broken.json");
  std::string broken = fetch_error(host.manifest_url("/broken.json"));
  EXPECT_EQ(broken.rfind("The release manifest is invalid: ", 0), 0u) << broken;
  EXPECT_NE(broken.find("line 1"), std::string::npos) << broken;

  auto m = FakeReleaseServer::manifest("1.2.0", artifact("client.bin"), artifact("game.exe"));
  // A well-formed fetched manifest with schema 2 gets the same message validate_manifest gives.
  m.schemaVersion = 2;
  host.set_manifest(m, "/schema.json");
  EXPECT_EQ(fetch_error(host.manifest_url("/schema.json")),
            "Manifest schema 2 is not supported by this launcher.");
}

// A refused URL is rejected before any connection, which the server's zero request count confirms.
TEST_F(ManifestFetch, AddressRefusedBeforeAnyRequest) {
  host.set_manifest_text(json, "/m.json");
  EXPECT_EQ(fetch_error("http://example.com/m.json"),
            "Release downloads must use HTTPS. HTTP is allowed only for localhost development.");
  EXPECT_EQ(fetch_error(""), "The release manifest contains an invalid URL.");
  EXPECT_EQ(host.server().request_count(), 0u);

  // A loopback URL on an unused port passes the URL checks and fails only when connecting.
  EXPECT_EQ(fetch_error("http://127.0.0.1:" + std::to_string(launcher::testing::unused_port()) + "/m.json")
                .rfind("Could not reach the release server: ", 0),
            0u);
}

}  // namespace
