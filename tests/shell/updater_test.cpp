/*
 * Tests the updater end to end against a local TestServer: check fetches and validates the JSON
 * manifest, compares semantic versions and picks a platform entry; download streams the package
 * into a staged file beside the executable, reporting progress and enforcing size limits. verify
 * checks a minisign signature and the version named in its trusted comment, and install replaces
 * the executable or, for the installer form, stages an installer. UpdaterCheck pairs an HTTPS
 * server with its CA as the trusted roots; UpdaterInstall holds two minisign key pairs and an old
 * ELF executable with mode 0751. The refusal cases assert that nothing is replaced and that no
 * file is left behind.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <zip.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "config/app_config.hpp"
#include "core/base64.hpp"
#include "shell/minisign_keys.hpp"
#include "shell/updater/download.hpp"
#include "shell/updater/install.hpp"
#include "shell/updater/manifest.hpp"
#include "shell/updater/minisign.hpp"
#include "shell/updater/semver.hpp"
#include "shell/updater/staged_file.hpp"
#include "support/temp_home.hpp"
#include "support/test_server.hpp"

namespace {

namespace fs = std::filesystem;
using namespace launcher::testing;
using launcher::shell::updater::SemanticVersion;
namespace updater = launcher::shell::updater;

// extra is spliced between version and platforms, so it must end with a comma or be empty;
// manifest("1.0.0", "{}", "") gives {"version":"1.0.0","platforms":{}}.
std::string manifest(
    std::string_view version, std::string_view platforms,
    std::string_view extra = R"("notes":"Faster start","pub_date":"2026-12-01T10:00:00Z",)") {
  return "{\"version\":\"" + std::string(version) + "\"," + std::string(extra) +
         "\"platforms\":" + std::string(platforms) + "}";
}

// Each test gets a fresh HTTPS server and temporary home; SetUp creates app_dir because downloads
// are staged beside settings().executable, a file this fixture never creates.
class UpdaterCheck : public ::testing::Test {
 protected:
  void SetUp() override { fs::create_directories(app_dir); }
  TestServer server{TestServer::Scheme::https};
  TempHome home;
  fs::path app_dir = home.root() / "app";
  updater::Settings settings() {
    updater::Settings s;
    s.endpoint = server.url("/launcher/launcher-update.json");
    s.running_version = "0.4.5";
    s.trusted_roots_pem = server.certificates().ca_pem;
    s.executable = app_dir / "tarq-velmora-launcher";
    return s;
  }
  // Nothing of a download stays beside the executable once it is over.
  void expect_nothing_staged() {
    // The executable does not exist here, so any entry at all in app_dir counts as a leftover.
    for (auto& e : fs::directory_iterator(app_dir)) ADD_FAILURE() << "left behind: " << e.path();
  }
  // Tests call this repeatedly in loops and expect each check to see the newest answer for the
  // path.
  void publish(ServerResponse response) {
    server.serve("GET", "/launcher/launcher-update.json", std::move(response));
  }
};

// check returns an error or an optional Update, which is empty when the manifest offers nothing
// newer; both layers are asserted separately below.
TEST_F(UpdaterCheck, ANewerVersionIsAnUpdateWithItsMetadata) {
  publish(ServerResponse::json(
      200, manifest("0.5.0", R"({"linux-x86_64":{"url":"https://127.0.0.1/p","signature":"c2ln"}})")));
  auto found = updater::check(settings(), std::chrono::milliseconds(15000));
  ASSERT_TRUE(found) << found.error().message;
  ASSERT_TRUE(*found);
  const updater::Update& u = **found;
  EXPECT_EQ(u.current_version, "0.4.5");
  EXPECT_EQ(u.version, "0.5.0");
  EXPECT_EQ(u.date, "2026-12-01T10:00:00Z");
  EXPECT_EQ(u.body, "Faster start");
  EXPECT_EQ(u.url, "https://127.0.0.1/p");
  EXPECT_EQ(u.signature, "c2ln");
  // update_json puts the request id 7 first and embeds the manifest as rawJson; only the prefix is
  // compared, so the order of the remaining keys stays free.
  std::string json = updater::update_json(u, 7);
  EXPECT_TRUE(json.starts_with(
      R"({"rid":7,"currentVersion":"0.4.5","version":"0.5.0","date":"2026-12-01T10:00:00Z","body":"Faster start","rawJson":{"version":"0.5.0",)"))
      << json;
  // One GET of the one configured address.
  auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "GET");
  EXPECT_EQ(requests[0].target, "/launcher/launcher-update.json");
}

// Only the "-bin" key is present, and the empty extra omits notes and pub_date, so date and body
// stay empty optionals rather than empty strings.
TEST_F(UpdaterCheck, TheKindSpecificKeyIsTheFallback) {
  publish(ServerResponse::json(
      200, manifest("1.0.0", R"({"linux-x86_64-bin":{"url":"https://h/p2","signature":"s"}})", "")));
  auto found = updater::check(settings(), std::nullopt);
  ASSERT_TRUE(found && *found) << (found ? "no update" : found.error().message);
  EXPECT_EQ((*found)->url, "https://h/p2");
  EXPECT_FALSE((*found)->date);
  EXPECT_FALSE((*found)->body);
}

// Same version, older versions, a prerelease of 0.4.5 (lower precedence) and build metadata
// (ignored, so equal) all give no update; a 204 with an empty body is also no update, not an
// error.
TEST_F(UpdaterCheck, NoNewerVersionIsNoUpdate) {
  for (const char* version : {"0.4.5", "0.4.4", "0.4.5-beta.2", "0.4.5+build.7", "0.3.99"}) {
    publish(ServerResponse::json(
        200, manifest(version, R"({"linux-x86_64":{"url":"https://h/p","signature":"s"}})")));
    auto found = updater::check(settings(), std::nullopt);
    ASSERT_TRUE(found) << version << ": " << found.error().message;
    EXPECT_FALSE(*found) << version;
  }
  publish(ServerResponse::text(204, ""));
  auto none = updater::check(settings(), std::nullopt);
  ASSERT_TRUE(none) << none.error().message;
  EXPECT_FALSE(*none);
}

// Each system looks up its own key, then the key with its package kind.
TEST_F(UpdaterCheck, EachSystemTakesItsOwnKeyThenItsKindKey) {
  struct Case {
    updater::Target target;
    std::string platforms;
    std::string url_or_text;  // the chosen package's address, or the failure's text
  };
  const std::string both_windows =
      R"({"windows-x86_64":{"url":"https://h/w","signature":"s"},"windows-x86_64-nsis":{"url":"https://h/wn","signature":"s"}})";
  const Case cases[] = {
      {updater::linux_target(), R"({"linux-x86_64":{"url":"https://h/l","signature":"s"}})", "https://h/l"},
      {updater::linux_target(), R"({"linux-x86_64-bin":{"url":"https://h/lb","signature":"s"}})",
       "https://h/lb"},
      {updater::windows_target(), R"({"windows-x86_64":{"url":"https://h/w","signature":"s"}})",
       "https://h/w"},
      {updater::windows_target(), R"({"windows-x86_64-nsis":{"url":"https://h/wn","signature":"s"}})",
       "https://h/wn"},
      {updater::windows_target(), both_windows, "https://h/w"},
      {updater::linux_target(), both_windows,
       "None of the fallback platforms `[\"linux-x86_64\", \"linux-x86_64-bin\"]` were found in the response "
       "`platforms` object"},
      {updater::windows_target(),
       R"({"linux-x86_64":{"url":"https://h/l","signature":"s"},"windows-x86_64-msi":{"url":"https://h/m","signature":"s"}})",
       "None of the fallback platforms `[\"windows-x86_64\", \"windows-x86_64-nsis\"]` were found in the "
       "response "
       "`platforms` object"},
  };
  for (const auto& c : cases) {
    publish(ServerResponse::json(200, manifest("0.5.0", c.platforms)));
    auto s = settings();
    s.target = c.target;
    auto found = updater::check(s, std::nullopt);
    // Windows with both keys present takes the exact key; a linux target against Windows-only
    // keys, or Windows against an "-msi" key, fails listing both keys it tried.
    if (c.url_or_text.starts_with("https://")) {
      ASSERT_TRUE(found && *found) << c.target.key << " " << c.platforms << ": "
                                   << (found ? "no update" : found.error().message);
      EXPECT_EQ((*found)->url, c.url_or_text) << c.target.key << " " << c.platforms;
    } else {
      ASSERT_FALSE(found) << c.target.key << " " << c.platforms;
      EXPECT_EQ(found.error().message, c.url_or_text);
    }
  }
  // This build's own system.
  EXPECT_EQ(updater::this_target().key, "linux-x86_64");
  EXPECT_EQ(updater::this_target().form, updater::PackageForm::executable);
}

// Accepted forms include lowercase t and z, a space separator, leap second 60, a nine-digit
// fraction and offsets up to 23:59; rejected forms include missing offsets, out-of-range fields,
// an empty fraction, an offset without a colon, trailing text, one-digit months and signed years.
TEST(UpdaterManifest, PublicationDatesAreRfc3339) {
  for (std::string_view good : {"2026-12-01T10:00:00Z", "2026-12-01t10:00:00z", "2026-12-01 23:59:60+05:30",
                                "0000-01-31T00:00:00.123456789-23:59"})
    EXPECT_TRUE(updater::valid_rfc3339(good)) << good;
  for (std::string_view bad : {"",
                               "yesterday",
                               "2026-12-01",
                               "2026-12-01T10:00:00",
                               "2026-13-01T10:00:00Z",
                               "2026-00-01T10:00:00Z",
                               "2026-12-32T10:00:00Z",
                               "2026-12-00T10:00:00Z",
                               "2026-12-01T24:00:00Z",
                               "2026-12-01T10:60:00Z",
                               "2026-12-01T10:00:61Z",
                               "2026-12-01T10:00:00.Z",
                               "2026-12-01T10:00:00+24:00",
                               "2026-12-01T10:00:00+05:60",
                               "2026-12-01T10:00:00+0530",
                               "2026-12-01T10:00:00Zx",
                               "2026-12-01X10:00:00Z",
                               "2026-1-01T10:00:00Z",
                               "+026-12-01T10:00:00Z",
                               "2026-12-01T10:00:00+05:3a",
                               "2026-12-01T-1:00:00Z"})
    EXPECT_FALSE(updater::valid_rfc3339(bad)) << bad;
}

// The "passive" mode becomes the single argument /P; an unknown mode is an error that quotes the
// name.
TEST(UpdaterInstallMode, PassiveIsTheInstallersProgressWithoutQuestions) {
  EXPECT_EQ(updater::installer_arguments("passive"), (std::vector<std::string>{"/P"}));
  EXPECT_EQ(updater::installer_arguments("unheard-of").error().message,
            "The launcher update has no install mode \"unheard-of\".");
}

// Each case is compared by prefix only, because parse errors continue with detail from the JSON
// reader; the last case shows pub_date being validated even though the version is newer.
TEST_F(UpdaterCheck, FailuresHaveTheirTexts) {
  struct Case {
    int status;
    std::string body;
    std::string text;  // the answer begins with it
  };
  const Case cases[] = {
      {500, "oops", "Could not fetch a valid release JSON from the remote"},
      {404, "", "Could not fetch a valid release JSON from the remote"},
      {200, manifest("0.5.0", R"({"windows-x86_64":{"url":"https://h/p","signature":"s"}})"),
       "None of the fallback platforms `[\"linux-x86_64\", \"linux-x86_64-bin\"]` were found in "
       "the response `platforms` object"},
      {200, "{\"version\": \"0.5.0\",", "Could not read the launcher update manifest: "},
      {200, "[]", "Could not read the launcher update manifest: "},
      {200, R"({"platforms":{}})", "Could not read the launcher update manifest: missing field `version`"},
      {200, manifest("five", "{}"), "Could not read the launcher update manifest: "},
      {200,
       manifest("0.5.0", R"({"linux-x86_64":{"url":"https://h/p","signature":"s"}})",
                R"("pub_date":"yesterday",)"),
       "Failed to format date"},
  };
  for (const auto& c : cases) {
    ServerResponse r = ServerResponse::json(c.status, c.body);
    publish(r);
    auto found = updater::check(settings(), std::nullopt);
    ASSERT_FALSE(found) << c.body;
    EXPECT_TRUE(found.error().message.starts_with(c.text)) << found.error().message;
  }
}

// The update manifest is read up to 1 MiB, declared or received.
TEST_F(UpdaterCheck, AManifestOverOneMebibyteIsRefusedBeforeParsing) {
  // The limit is 1 MiB; the padding below makes exact precisely this long, and it is still valid
  // JSON.
  constexpr std::size_t limit = 1'048'576;
  std::string exact = manifest("0.5.0", R"({"linux-x86_64":{"url":"https://h/p","signature":"s"}})");
  // Spaces are inserted before the final '}', which gives limit - size extra bytes, so
  // exact.size() == limit.
  exact.insert(exact.size() - 1, std::string(limit - exact.size(), ' '));
  ServerResponse over;
  // Sent chunked with no declared length and one byte too many, so the limit must be enforced on
  // the bytes actually received.
  over.chunks = {exact, " "};
  over.chunked = true;
  ServerResponse declared = ServerResponse::json(200, "{}");
  // Declares limit + 1 and then stalls for 60 s, so a refusal within the 15 s timeout proves it
  // was decided on the response head.
  declared.declared_length = limit + 1;
  // Declares too much and then never sends: refused on the head alone.
  declared.stream = [](ResponseStream& out) { return out.sleep(std::chrono::seconds(60)), false; };
  const std::string too_large = "The launcher update manifest is larger than allowed.";
  // The third pair sends exactly the limit with a declared length and expects success, shown as an
  // empty message whether or not an update is found.
  for (auto& [response, text] : {std::pair{over, too_large}, std::pair{declared, too_large},
                                 std::pair{ServerResponse::json(200, exact), std::string()}}) {
    publish(response);
    auto found = updater::check(settings(), std::chrono::milliseconds(15000));
    EXPECT_EQ(found ? std::string() : found.error().message, text);
  }
}

// Failures on the way are worded as the updater's own.
TEST_F(UpdaterCheck, RedirectsAndBrokenTransfersHaveTheUpdatersTexts) {
  // The redirect target is plain http, so following it must end in the updater's HTTPS message;
  // /cut drops the connection after 1000 of 4000 bytes.
  server.serve("GET", "/away", ServerResponse::redirect(302, "http://releases.example/p"));
  ServerResponse cut = ServerResponse::text(200, std::string(4000, 'p'), "application/octet-stream");
  cut.drop_after = 1000;
  server.serve("GET", "/cut", cut);
  auto s = settings();
  s.endpoint = server.url("/away");
  // The same two failures are then checked for the package download, whose messages name the
  // package instead of the manifest.
  EXPECT_EQ(updater::check(s, std::nullopt).error().message, "The launcher update address must use HTTPS.");
  s.endpoint = server.url("/cut");
  auto cut_manifest = updater::check(s, std::nullopt);
  ASSERT_FALSE(cut_manifest);
  EXPECT_TRUE(cut_manifest.error().message.starts_with("Could not read the launcher update manifest: "))
      << cut_manifest.error().message;

  updater::Update u;
  u.url = server.url("/away");
  EXPECT_EQ(updater::download(settings(), u, std::nullopt, {}).error().message,
            "The launcher update package address must use HTTPS.");
  u.url = server.url("/cut");
  auto cut_package = updater::download(settings(), u, std::nullopt, {});
  ASSERT_FALSE(cut_package);
  EXPECT_TRUE(cut_package.error().message.starts_with("Could not download the launcher update: "))
      << cut_package.error().message;
  expect_nothing_staged();
}

// An empty trusted_roots_pem falls back to the system's store, which does not know the test CA, so
// the TLS error text from the request layer is passed through.
TEST_F(UpdaterCheck, OnlyHttpsAndTheTrustedRootsAreAccepted) {
  auto s = settings();
  s.trusted_roots_pem.clear();  // the system's store does not know the test root
  publish(ServerResponse::json(200, manifest("0.5.0", "{}")));
  auto untrusted = updater::check(s, std::nullopt);
  ASSERT_FALSE(untrusted);
  EXPECT_TRUE(untrusted.error().message.starts_with("error sending request for url ("))
      << untrusted.error().message;

  s = settings();
  // A plain-http URL to the same server is refused before any request with the HTTPS message.
  s.endpoint = "http://127.0.0.1:" + std::to_string(server.port()) + "/launcher/launcher-update.json";
  auto plain = updater::check(s, std::nullopt);
  ASSERT_FALSE(plain);
  EXPECT_EQ(plain.error().message, "The launcher update address must use HTTPS.");

  // Test builds (the demo) may use plain http to a loopback server, nothing else.
  TestServer local;
  local.serve("GET", "/u.json", ServerResponse::text(204, ""));
  s.endpoint = local.url("/u.json");
  // With allow_loopback_http, plain http works only to loopback: the userinfo form's host is
  // releases.example, and localhost.releases.example is not loopback either, so all three are
  // refused.
  s.allow_loopback_http = true;
  auto demo = updater::check(s, std::nullopt);
  ASSERT_TRUE(demo) << demo.error().message;
  EXPECT_FALSE(*demo);
  for (const char* remote : {"http://releases.example/u.json", "http://127.0.0.1:80@releases.example/u.json",
                             "http://localhost.releases.example/u.json"}) {
    s.endpoint = remote;
    EXPECT_EQ(updater::check(s, std::nullopt).error().message, "The launcher update address must use HTTPS.")
        << remote;
  }
}

// Checks the built-in configuration: the 152-character key decodes from base64 to text that
// parse_minisign_key accepts, and the Windows install mode is passive.
TEST(UpdaterSettings, TheBuiltInKeyIsAMinisignPublicKeyAndTheEndpointHttps) {
  auto config = launcher::config::updater();
  EXPECT_TRUE(config.endpoint.starts_with("https://")) << config.endpoint;
  EXPECT_EQ(config.pubkey.size(), 152u);
  auto text = launcher::core::base64_decode(config.pubkey);
  ASSERT_TRUE(text) << text.error().message;
  EXPECT_TRUE(updater::parse_minisign_key(*text));
  EXPECT_EQ(config.windows_install_mode, "passive");
}

// A chunked reply starts with an unknown size (null), while a sized one reports its
// Content-Length; the progress callback records "Progress" only once in a row, so the expected
// sequence does not depend on how reads are split.
TEST_F(UpdaterCheck, TheDownloadReportsStartedEveryChunkAndFinished) {
  ServerResponse chunked;
  chunked.chunks = {std::string(400, 'a'), std::string(700, 'b')};
  chunked.chunked = true;
  server.serve("GET", "/pkg-chunked", chunked);
  server.serve("GET", "/pkg-sized",
               ServerResponse::text(200, std::string(1000, 'c'), "application/octet-stream"));
  for (const char* path : {"/pkg-chunked", "/pkg-sized"}) {
    updater::Update u;
    u.url = server.url(path);
    std::vector<std::string> seen;
    std::size_t sum = 0;
    auto bytes = updater::download(settings(), u, std::nullopt,
                                   {[&](std::optional<std::uint64_t> n) {
                                      seen.push_back("Started " + (n ? std::to_string(*n) : "null"));
                                    },
                                    [&](std::size_t n) {
                                      sum += n;
                                      if (seen.back() != "Progress") seen.push_back("Progress");
                                    },
                                    [&] { seen.push_back("Finished"); }});
    ASSERT_TRUE(bytes) << bytes.error().message;
    // Chunks of 400 and 700 bytes give 1100 bytes for /pkg-chunked; /pkg-sized declares and sends
    // 1000.
    std::string expected_start = std::string(path) == "/pkg-chunked" ? "Started null" : "Started 1000";
    EXPECT_EQ(seen, (std::vector<std::string>{expected_start, "Progress", "Finished"})) << path;
    EXPECT_EQ(sum, bytes->size());
    EXPECT_EQ(bytes->size(), std::string(path) == "/pkg-chunked" ? 1100u : 1000u);
    // The package is on disk beside the executable, not in memory.
    EXPECT_EQ(bytes->path().parent_path(), app_dir);
    EXPECT_EQ(read_all(bytes->path()), std::string(path) == "/pkg-chunked"
                                           ? std::string(400, 'a') + std::string(700, 'b')
                                           : std::string(1000, 'c'));
  }
  // Each staged result is destroyed at the end of its loop pass, and this check shows that the
  // destruction removed its file.
  expect_nothing_staged();
  updater::Update missing;
  missing.url = server.url("/nothing");
  bool started = false;
  // A 404 fails before the start callback is ever called, and nothing is staged.
  auto failed = updater::download(settings(), missing, std::nullopt, {[&](auto) { started = true; }, {}, {}});
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message, "Download request failed with status: 404");
  EXPECT_FALSE(started);
  expect_nothing_staged();
}

// A killed update leaves its package under the one staged name; the next
// download replaces it, and nothing stays once that is over.
TEST_F(UpdaterCheck, AStagedPackageHasOneNameAndReplacesALeftover) {
  // The staged download name is "." plus the executable's name plus ".download"; a 5000-byte
  // leftover already sits there.
  const fs::path leftover = app_dir / ".tarq-velmora-launcher.download";
  std::ofstream(leftover, std::ios::binary) << std::string(5000, 'k');
  server.serve("GET", "/pkg", ServerResponse::text(200, "new package", "application/octet-stream"));
  updater::Update u;
  u.url = server.url("/pkg");
  {
    // The download reuses that exact path and overwrites it, so the old content is gone rather
    // than appended to; the enclosing block ends staged's lifetime before the folder is checked.
    auto staged = updater::download(settings(), u, std::nullopt, {});
    ASSERT_TRUE(staged) << staged.error().message;
    EXPECT_EQ(staged->path(), leftover);
    EXPECT_EQ(read_all(leftover), "new package");
  }
  expect_nothing_staged();
}

// Installers stay in the temporary folder while they run: each launcher
// stages its own, and removes those of earlier runs.
TEST_F(UpdaterCheck, LeftoverInstallersOfEarlierRunsAreRemoved) {
  // Windows uses the installer form, staged in an explicit staging folder so the test can inspect
  // it.
  auto s = settings();
  s.target = updater::windows_target();
  s.staging_folder = home.root() / "staging";
  fs::create_directories(s.staging_folder);
  // Only files with this launcher's installer prefix and an .exe extension, in either case, are
  // removed; the download name, another prefix, a .txt extension and an unrelated setup.exe must
  // stay.
  const std::vector<std::string> removed = {".tarq-velmora-launcher.installer-41.exe",
                                            ".tarq-velmora-launcher.installer-7.EXE"};
  const std::vector<std::string> kept = {".tarq-velmora-launcher.download", ".other.installer-41.exe",
                                         ".tarq-velmora-launcher.installer-41.txt", "setup.exe"};
  for (const auto& name : removed) std::ofstream(s.staging_folder / name) << "old";
  for (const auto& name : kept) std::ofstream(s.staging_folder / name) << "keep";
  // installer_path is computed but no file is created at it, so the folder holds only the files
  // written above.
  const fs::path own = updater::installer_path(s);
  EXPECT_EQ(own.parent_path(), s.staging_folder);
  EXPECT_TRUE(own.filename().string().starts_with(".tarq-velmora-launcher.installer-")) << own;
  updater::remove_leftover_installers(s);
  std::vector<std::string> left;
  for (auto& e : fs::directory_iterator(s.staging_folder)) left.push_back(e.path().filename().string());
  std::sort(left.begin(), left.end());
  auto expected = kept;
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(left, expected);
  // An executable package has no installers to clear.
  for (const auto& name : removed) std::ofstream(s.staging_folder / name) << "old";
  // With the executable form, remove_leftover_installers leaves installer files alone.
  s.target = updater::linux_target();
  updater::remove_leftover_installers(s);
  EXPECT_TRUE(fs::exists(s.staging_folder / removed[0]));
}

// A declared length of 9e18 exceeds the default max_package_bytes and is refused from the head; a
// chunked 1200-byte body exceeds a limit of 1000 while it is being received.
TEST_F(UpdaterCheck, APackageLargerThanTheLimitIsRefusedWhetherDeclaredOrReceived) {
  // A length no memory could hold, declared by the server.
  ServerResponse huge = ServerResponse::text(200, std::string(1000, 'h'), "application/octet-stream");
  huge.declared_length = 9000000000000000000ull;
  server.serve("GET", "/pkg-huge", huge);
  ServerResponse chunked;
  chunked.chunks = {std::string(600, 'a'), std::string(600, 'b')};
  chunked.chunked = true;
  server.serve("GET", "/pkg-long", chunked);
  struct Case {
    const char* path;
    std::uint64_t limit;
    std::string text;
  };
  const Case cases[] = {
      {"/pkg-huge", updater::max_package_bytes, "The launcher update package is larger than 1 GiB."},
      {"/pkg-long", 1000, "The launcher update package is larger than 1000 bytes."},
  };
  for (const auto& c : cases) {
    auto s = settings();
    s.max_package_bytes = c.limit;
    updater::Update u;
    u.url = server.url(c.path);
    std::uint64_t progress = 0;
    auto got = updater::download(s, u, std::nullopt, {{}, [&](std::size_t n) { progress += n; }, {}});
    ASSERT_FALSE(got) << c.path;
    EXPECT_EQ(got.error().message, c.text) << c.path;
    // Progress never passes the limit: 600 bytes are reported, and the second 600-byte chunk would
    // reach 1200, so it is refused before being reported.
    EXPECT_LE(progress, c.limit) << c.path;
    expect_nothing_staged();
  }
}

// --- verification and install ---

std::string elf(std::string_view tag) {
  // The ELF identification bytes 0x7f 'E' 'L' 'F', 64-bit class, little-endian, version 1; the
  // literal is split because "\x7fELF" would read E as a further hex digit.
  return std::string(
             "\x7f"
             "ELF\x02\x01\x01",
             7) +
         std::string(tag);
}

// Builds an in-memory zip whose entries are stored uncompressed; no libzip call is checked for
// errors.
std::string zip_of(const std::vector<std::pair<std::string, std::string>>& entries) {
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* buffer = zip_source_buffer_create(nullptr, 0, 0, &error);
  // zip_source_keep keeps the buffer source alive after zip_close frees the archive, so the
  // written bytes can be read back from it.
  zip_source_keep(buffer);
  zip_t* archive = zip_open_from_source(buffer, ZIP_TRUNCATE, &error);
  for (auto& [name, bytes] : entries) {
    // libzip frees the copy with free() once the archive is written.
    void* copy = std::malloc(bytes.size());
    std::memcpy(copy, bytes.data(), bytes.size());
    zip_source_t* s = zip_source_buffer(archive, copy, bytes.size(), 1);
    zip_int64_t i = zip_file_add(archive, name.c_str(), s, ZIP_FL_OVERWRITE);
    // ZIP_CM_STORE leaves the entries uncompressed.
    zip_set_file_compression(archive, static_cast<zip_uint64_t>(i), ZIP_CM_STORE, 0);
  }
  zip_close(archive);
  // The source must be reopened after zip_close; seek to the end and tell give the archive's size,
  // and the bytes are then copied into out.
  zip_source_open(buffer);
  zip_source_seek(buffer, 0, SEEK_END);
  zip_int64_t size = zip_source_tell(buffer);
  zip_source_seek(buffer, 0, SEEK_SET);
  std::string out(static_cast<std::size_t>(size), '\0');
  zip_source_read(buffer, out.data(), static_cast<zip_uint64_t>(size));
  zip_source_close(buffer);
  zip_source_free(buffer);
  return out;
}

class UpdaterInstall : public ::testing::Test {
 protected:
  // The minisign program is required: its absence fails the test in CI and skips it elsewhere.
  void SetUp() override {
    if (!have_minisign()) {
      if (std::getenv("CI") && std::string(std::getenv("CI")) == "true")
        FAIL() << "minisign is not installed";
      GTEST_SKIP() << "minisign is not installed";
    }
    // The executable is written with old_binary and mode 0751, so each test can check that its
    // content and permissions were kept or replaced.
    ASSERT_TRUE(keys.ok() && other.ok());
    fs::create_directories(home.root() / "app");
    exe = home.root() / "app" / "tarq-velmora-launcher";
    std::ofstream(exe, std::ios::binary) << old_binary;
    ::chmod(exe.c_str(), 0751);
  }
  // Only the public key of keys is configured, so signatures from other must be refused.
  updater::Settings settings() const {
    updater::Settings s;
    s.pubkey = keys.pubkey_base64();
    s.running_version = "0.4.5";
    s.executable = exe;
    return s;
  }
  // The package goes through a file because MinisignKeys signs files; the comment becomes the
  // trusted comment, and legacy selects a plain Ed25519 signature instead of a prehashed one.
  std::string signed_by(const MinisignKeys& k, const std::string& package, const std::string& comment,
                        bool legacy = false) {
    fs::path f = home.root() / "package";
    std::ofstream(f, std::ios::binary | std::ios::trunc) << package;
    return k.sign(f, comment, legacy);
  }
  // The outcome of verify then install of a package staged as a download is.
  launcher::core::CommandResult<void> apply(const std::string& package, const std::string& signature,
                                            const std::string& version) {
    return apply(settings(), package, signature, version);
  }
  // Reproduces the path after a download without any network: stage, write, finish, verify,
  // install, returning the first error.
  launcher::core::CommandResult<void> apply(const updater::Settings& s, const std::string& package,
                                            const std::string& signature, const std::string& version) {
    // staging_path with "download" gives the same name that a real download stages under.
    auto staged = updater::StagedFile::create(updater::staging_path(s, "download"));
    if (!staged) return std::unexpected(staged.error());
    if (auto ok = staged->write(package); !ok) return ok;
    if (auto ok = staged->finish(); !ok) return ok;
    if (auto ok = updater::verify(s, *staged, signature, version); !ok) return ok;
    return updater::install(s, *staged);
  }
  // The executable must keep its bytes and its 0751 mode, and no staged or temporary file may
  // remain beside it.
  void expect_untouched() {
    EXPECT_EQ(read_all(exe), old_binary);
    EXPECT_EQ(fs::status(exe).permissions() & fs::perms::all, static_cast<fs::perms>(0751));
    for (auto& e : fs::directory_iterator(exe.parent_path()))
      EXPECT_EQ(e.path(), exe) << "left behind: " << e.path();
  }

  // home must stay declared before keys and other, because their folders lie under home.root().
  TempHome home;
  MinisignKeys keys{home.root() / "keys"};
  MinisignKeys other{home.root() / "other-keys"};
  fs::path exe;
  std::string old_binary = elf("old launcher");
  std::string new_binary = elf("new launcher 0.5.0");
};

// Covers both signature forms and a zip whose entry at bin/tarq-velmora-launcher holds the new
// program beside an unrelated README.
TEST_F(UpdaterInstall, AValidPackageReplacesTheExecutableKeepingItsPermissions) {
  struct Case {
    const char* name;
    std::string package;
    bool legacy;
  };
  const Case cases[] = {
      {"prehashed signature", new_binary, false},
      {"plain Ed25519 signature", new_binary, true},
      {"archive of stored entries",
       zip_of({{"README.txt", "notes"}, {"bin/tarq-velmora-launcher", new_binary}}), false},
  };
  for (const auto& c : cases) {
    // The executable is reset before each case because the previous case replaced it.
    std::ofstream(exe, std::ios::binary | std::ios::trunc) << old_binary;
    std::string sig = signed_by(keys, c.package, "timestamp:1\tfile:pkg\tversion:0.5.0", c.legacy);
    auto done = apply(c.package, sig, "0.5.0");
    ASSERT_TRUE(done) << c.name << ": " << done.error().message;
    EXPECT_EQ(read_all(exe), new_binary) << c.name;
    EXPECT_EQ(fs::status(exe).permissions() & fs::perms::all, static_cast<fs::perms>(0751)) << c.name;
    for (auto& e : fs::directory_iterator(exe.parent_path()))
      EXPECT_EQ(e.path(), exe) << c.name << ": left behind: " << e.path();
  }
}

// The version is read one way everywhere: a leading "v" on the manifest's
// version or in the signed comment names the same version.
TEST_F(UpdaterInstall, AVersionWithALeadingVIsOfferedAndInstalls) {
  struct Case {
    const char* offered;
    const char* signed_comment;
  };
  // A leading v on either the offered version or the signed one names the same version, so all
  // three pairs install.
  const Case cases[] = {
      {"v0.5.0", "timestamp:1\tversion:v0.5.0"},
      {"v0.5.0", "timestamp:1\tversion:0.5.0"},
      {"0.5.0", "timestamp:1\tversion:v0.5.0"},
  };
  for (const auto& c : cases) {
    std::ofstream(exe, std::ios::binary | std::ios::trunc) << old_binary;
    auto done = apply(new_binary, signed_by(keys, new_binary, c.signed_comment), c.offered);
    ASSERT_TRUE(done) << c.offered << " / " << c.signed_comment << ": " << done.error().message;
    EXPECT_EQ(read_all(exe), new_binary);
  }
  // And the check offers it, as it always did.
  TestServer server{TestServer::Scheme::https};
  server.serve("GET", "/u.json",
               ServerResponse::json(
                   200, manifest("v0.5.0", R"({"linux-x86_64":{"url":"https://h/p","signature":"s"}})")));
  auto s = settings();
  s.endpoint = server.url("/u.json");
  s.trusted_roots_pem = server.certificates().ca_pem;
  auto found = updater::check(s, std::nullopt);
  ASSERT_TRUE(found && *found) << (found ? "no update" : found.error().message);
  EXPECT_EQ((*found)->version, "v0.5.0");
  std::ofstream(exe, std::ios::binary | std::ios::trunc) << old_binary;
  // v0.4.5 equals the running 0.4.5 once the v is removed, so it is refused as not newer, and the
  // message quotes the offered text as given.
  auto older = apply(new_binary, signed_by(keys, new_binary, "version:v0.4.5"), "v0.4.5");
  ASSERT_FALSE(older);
  EXPECT_EQ(older.error().message,
            "The launcher update v0.4.5 is not newer than the running launcher 0.4.5.");
  expect_untouched();
}

// The facility's own road, download then verify then install, refuses a bad
// signature and replaces nothing.
TEST_F(UpdaterInstall, DownloadAndInstallWithABadSignatureReplacesNothing) {
  // download_and_install uses the real download with the test server's CA, followed by verify and
  // install.
  TestServer server{TestServer::Scheme::https};
  server.serve("GET", "/pkg", ServerResponse::text(200, new_binary, "application/octet-stream"));
  auto s = settings();
  s.trusted_roots_pem = server.certificates().ca_pem;
  updater::Update update;
  update.version = "0.5.0";
  update.url = server.url("/pkg");
  struct Case {
    const char* name;
    std::string signature, text;
  };
  const Case cases[] = {
      {"another key", signed_by(other, new_binary, "version:0.5.0"),
       "The update signature was made with another key than the launcher's update key."},
      {"another package", signed_by(keys, old_binary, "version:0.5.0"),
       "The update package does not match its signature."},
  };
  for (const auto& c : cases) {
    update.signature = c.signature;
    std::vector<std::string> events;
    auto done = updater::download_and_install(
        s, update, std::chrono::milliseconds(15000),
        {[&](auto) { events.push_back("Started"); }, [&](auto) {}, [&] { events.push_back("Finished"); }});
    ASSERT_FALSE(done) << c.name;
    EXPECT_EQ(done.error().message, c.text) << c.name;
    // Started and Finished both occur because the download completes before verification fails.
    EXPECT_EQ(events, (std::vector<std::string>{"Started", "Finished"})) << c.name;
    expect_untouched();
  }
}

TEST_F(UpdaterInstall, EveryRefusalHasItsTextAndReplacesNothing) {
  // good signs new_binary; its signature is also what the key folder's last.minisig holds when it
  // is read below.
  const std::string good = signed_by(keys, new_binary, "timestamp:1\tversion:0.5.0");
  std::string flipped = new_binary;
  // Index 9 falls in the tag after the 7 header bytes; flipping its lowest bit keeps a valid ELF
  // header but changes the signed bytes.
  flipped[9] ^= 1;
  // The trusted comment edited after signing: its global signature no longer holds.
  std::string edited = read_all(fs::path(home.root() / "keys" / "last.minisig"));
  // 13 is the length of "version:0.5.0"; the edited signature is offered for 0.6.0, so only the
  // global signature over the trusted comment can fail.
  edited.replace(edited.find("version:0.5.0"), 13, "version:0.6.0");
  struct Case {
    const char* name;
    std::string package, signature, version, text;
  };
  // Checked in order: key id, package signature, base64, minisign format, trusted comment, the
  // version field (only a tab-separated field starting with "version:" counts), precedence, then
  // package format.
  const Case cases[] = {
      {"another key", new_binary, signed_by(other, new_binary, "version:0.5.0"), "0.5.0",
       "The update signature was made with another key than the launcher's update key."},
      {"a flipped byte", flipped, good, "0.5.0", "The update package does not match its signature."},
      {"not base64", new_binary, "not base64 at all!", "0.5.0",
       "The update signature could not be decoded from base64: "},
      {"base64 of something else", new_binary, base64("hello"), "0.5.0",
       "The update signature is not a valid minisign signature."},
      {"an edited trusted comment", new_binary, base64(edited), "0.6.0",
       "The update signature's trusted comment does not verify."},
      {"another version", new_binary, signed_by(keys, new_binary, "timestamp:1\tversion:0.4.9"), "0.5.0",
       "The update signature was made for launcher version 0.4.9, not 0.5.0."},
      {"no version", new_binary, signed_by(keys, new_binary, "timestamp:1\tfile:pkg"), "0.5.0",
       "The update signature does not name the launcher version it was made for."},
      {"a version inside another field", new_binary, signed_by(keys, new_binary, "file:version:0.5.0"),
       "0.5.0", "The update signature does not name the launcher version it was made for."},
      {"an equal version", new_binary, signed_by(keys, new_binary, "version:0.4.5"), "0.4.5",
       "The launcher update 0.4.5 is not newer than the running launcher 0.4.5."},
      {"an older version", new_binary, signed_by(keys, new_binary, "version:0.3.0"), "0.3.0",
       "The launcher update 0.3.0 is not newer than the running launcher 0.4.5."},
      {"an archive without the launcher", zip_of({{"other-program", new_binary}}),
       signed_by(keys, zip_of({{"other-program", new_binary}}), "version:0.5.0"), "0.5.0",
       "binary for the current target not found in the archive"},
      {"neither archive nor program", "#!/bin/sh\necho hi\n",
       signed_by(keys, "#!/bin/sh\necho hi\n", "version:0.5.0"), "0.5.0", "invalid updater binary format"},
  };
  // Messages are compared by prefix because the base64 failure text continues with decoder detail.
  for (const auto& c : cases) {
    auto done = apply(c.package, c.signature, c.version);
    ASSERT_FALSE(done) << c.name;
    EXPECT_TRUE(done.error().message.starts_with(c.text)) << c.name << ": " << done.error().message;
    expect_untouched();
  }
}

// The installer form's refusals come before anything is started (its start
// and the launcher's end are shown on Windows).
TEST_F(UpdaterInstall, AnInstallerPackageIsRefusedWhenItHoldsNoInstaller) {
  // The Windows installer form is staged in its own folder, which must stay empty after every
  // refusal.
  auto s = settings();
  s.target = updater::windows_target();
  s.staging_folder = home.root() / "staging";
  fs::create_directories(s.staging_folder);
  // "MZ" starts a Windows program; four bytes are given explicitly because the literal contains a
  // NUL.
  const std::string installer = std::string("MZ\x90\0", 4) + "test installer";
  struct Case {
    const char* name;
    std::string package, text;
    // Left empty, the loop fills it with a signature by the launcher's own key over the case's
    // package.
    std::string signature = {};
  };
  Case cases[] = {
      {"a Linux program", new_binary, "invalid updater binary format"},
      {"an archive without an installer",
       zip_of({{"README.txt", "notes"}, {"tarq-velmora-launcher", installer}}),
       "binary for the current target not found in the archive"},
      {"an archive whose installer is no program", zip_of({{"setup.EXE", new_binary}}),
       "invalid updater binary format"},
      {"an installer signed by another key", installer,
       "The update signature was made with another key than the launcher's update key.",
       signed_by(other, installer, "version:0.5.0")},
  };
  // Left to itself, an installer is staged in the temporary folder, never in
  // the program's folder that it replaces.
  auto unset = s;
  // Without a staging folder, the installer goes to the system temporary folder rather than beside
  // the executable.
  unset.staging_folder.clear();
  EXPECT_EQ(updater::staging_path(unset, "installer").parent_path(), fs::temp_directory_path());
  for (auto& c : cases) {
    if (c.signature.empty()) c.signature = signed_by(keys, c.package, "version:0.5.0");
    auto done = apply(s, c.package, c.signature, "0.5.0");
    ASSERT_FALSE(done) << c.name;
    EXPECT_EQ(done.error().message, c.text) << c.name;
    expect_untouched();
    // Each refusal comes before an installer is written or started, so the staging folder stays
    // empty.
    EXPECT_TRUE(fs::is_empty(s.staging_folder)) << c.name;
  }
}

// Each adjacent pair must compare ascending both ways: a prerelease ranks below its release,
// numeric identifiers compare as numbers (beta.2 < beta.11), a longer identifier list wins when
// the prefixes are equal, and numeric ranks below alphanumeric.
TEST(SemanticVersion, PrecedenceFollowsSemVer) {
  const char* ascending[] = {"0.4.4",      "0.4.5-alpha",  "0.4.5-alpha.1", "0.4.5-alpha.beta",
                             "0.4.5-beta", "0.4.5-beta.2", "0.4.5-beta.11", "0.4.5-rc.1",
                             "0.4.5",      "0.4.10",       "0.5.0",         "1.0.0",
                             "10.0.0"};
  for (std::size_t i = 0; i + 1 < std::size(ascending); ++i) {
    auto a = SemanticVersion::parse(ascending[i]), b = SemanticVersion::parse(ascending[i + 1]);
    ASSERT_TRUE(a && b) << ascending[i] << " " << ascending[i + 1];
    EXPECT_TRUE(compare(*a, *b) < 0) << ascending[i] << " < " << ascending[i + 1];
    EXPECT_TRUE(compare(*b, *a) > 0);
  }
  // Build metadata does not affect precedence, so +a and +b compare equal.
  EXPECT_TRUE(compare(*SemanticVersion::parse("0.4.5+a"), *SemanticVersion::parse("0.4.5+b")) == 0);
  // Refused inputs: too few or too many parts, leading zeros in numbers, non-numeric parts, and an
  // empty prerelease or build section.
  for (const char* bad : {"", "1", "1.2", "1.2.3.4", "01.2.3", "1.2.x", "1.2.3-", "1.2.3-01", "1.2.3+"})
    EXPECT_FALSE(SemanticVersion::parse(bad)) << bad;
}

}  // namespace
