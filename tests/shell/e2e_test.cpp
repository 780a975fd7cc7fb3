// The built launcher in a real window under Xvfb, with a temporary home.
#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

#include "core/json_value.hpp"
#include "shell/minisign_keys.hpp"
#include "shell/shell_session.hpp"
#include "support/fake_release_server.hpp"
#include "support/temp_home.hpp"
#include "support/test_server.hpp"
#include "support/wait.hpp"

namespace {

namespace fs = std::filesystem;
using launcher::core::JsonKind;
using launcher::core::JsonValue;
using namespace launcher::testing;

// Screenshots from the window tests go under the build tree's e2e folder, so they outlive each
// test's temporary home.
const fs::path artifacts = fs::path(LAUNCHER_BINARY_DIR) / "e2e";

// Builds the options every run here starts from: a per-run folder named `name` inside the
// temporary home, and a cache under that home's .cache so the run writes nothing into the real
// user's cache; callers then change display, time limit, probe and environment as each test needs.
SessionOptions options_for(const TempHome& home, std::string name) {
  SessionOptions o;
  o.folder = home.root() / name;
  o.env["XDG_CACHE_HOME"] = (home.home() / ".cache").string();
  // The page checks for a launcher update at start: keep it on loopback, where
  // nothing listens on port 9.
  o.env["LAUNCHER_TEST_UPDATE_ENDPOINT"] = "https://127.0.0.1:9/launcher-update.json";
  return o;
}

// With no display the launcher cannot open its window, so it must end with status 101, print its
// own error prefix first on stderr, and stop before it creates the data directory.
TEST(ShellStartup, WithoutADisplayTheLauncherEndsWithStatus101) {
  TempHome home;
  auto o = options_for(home, "no-display");
  o.display = false;
  o.seconds = 40;
  Session s = run_launcher(o);
  EXPECT_EQ(s.status, 101);
  EXPECT_TRUE(s.err.starts_with("error while running the Tarq Velmora launcher: ")) << s.err;
  EXPECT_FALSE(fs::exists(home.data_dir()));
}

// With both HOME and XDG_DATA_HOME unset there is nothing to place the data directory under, so
// the set-up hook fails; the message is searched for rather than compared whole, because other
// text may come before or after it.
TEST(ShellStartup, AnUnknownDataDirectoryFailsTheSetUpHook) {
  REQUIRE_XVFB();
  TempHome home;
  auto o = options_for(home, "no-home");
  o.unset = {"HOME", "XDG_DATA_HOME"};
  o.seconds = 40;
  Session s = run_launcher(o);
  EXPECT_EQ(s.status, 101);
  EXPECT_NE(s.err.find("error while running the Tarq Velmora launcher: error encountered during "
                       "setup hook: Could not locate the launcher data directory: unknown path"),
            std::string::npos)
      << s.err;
}

// A legacy folder holds a file to migrate, while a plain file sits where the data directory must
// go, so creating the directory fails inside the set-up hook.
TEST(ShellStartup, AFailedMigrationEndsStartUpAndTheNextStartTriesAgain) {
  REQUIRE_XVFB();
  TempHome home;
  // A data directory that is a file cannot receive the legacy folder's files.
  fs::create_directories(home.legacy_dir());
  std::ofstream(home.legacy_dir() / "installed-release.json") << "{}";
  std::ofstream(home.data_dir()) << "in the way";
  auto o = options_for(home, "migration");
  o.seconds = 40;
  // Two runs: if the first failed attempt had recorded the migration as done, the second start
  // would skip it and print no error.
  for (int attempt = 0; attempt < 2; ++attempt) {
    Session s = run_launcher(o);
    EXPECT_EQ(s.status, 101);
    EXPECT_NE(s.err.find("error encountered during setup hook: Could not create the Tarq Velmora "
                         "data directory: "),
              std::string::npos)
        << s.err;
  }
  // Neither failed migration may replace or remove the file that occupies the data directory's
  // path.
  EXPECT_EQ(slurp(home.data_dir()), "in the way");
}

#ifdef LAUNCHER_TEST_BUILD

// Looks up `key` and, when find returns null, hands back one shared default-constructed JsonValue
// instead, so chains such as at(at(r, "a"), "b") never dereference null and a missing field simply
// fails the comparison it is used in.
const JsonValue& at(const JsonValue& v, std::string_view key) {
  static const JsonValue missing;
  const JsonValue* found = v.find(key);
  return found ? *found : missing;
}

// {"ok": false, "error": text}
void expect_refused(const JsonValue& report, std::string_view key, std::string_view text) {
  const JsonValue& r = at(report, key);
  EXPECT_EQ(at(r, "ok").kind, JsonKind::Bool) << key;
  EXPECT_FALSE(at(r, "ok").boolean) << key;
  EXPECT_EQ(at(r, "error").text, text) << key;
  // Checking the kind as well as the text ensures the error arrives as a plain string, not an
  // object that merely carries matching text.
  EXPECT_EQ(at(r, "error").kind, JsonKind::String) << key << ": the rejection is the bare text";
}

// Returns the "value" of a successful reply; on a failed one it records a test failure that shows
// the error text, and the returned value is then usually the empty default, so the caller's later
// checks fail instead of crashing.
const JsonValue& answer(const JsonValue& report, std::string_view key) {
  const JsonValue& r = at(report, key);
  EXPECT_TRUE(at(r, "ok").boolean) << key << " failed: " << at(r, "error").text;
  return at(r, "value");
}

// The probe runs inside the page, drives the bridge, and leaves a JSON report that probe_report
// parses from the finished session; a screenshot of the window is saved with the artifacts.
TEST(ShellEndToEnd, ThePageRunsAndReachesTheCommandsThroughTheRealBridge) {
  REQUIRE_XVFB();
  TempHome home;
  fs::create_directories(artifacts);
  auto o = options_for(home, "first");
  o.probe = true;
  o.screenshot = artifacts / "launcher-window.png";
  Session s = run_launcher(o);
  auto parsed = probe_report(s);
  ASSERT_TRUE(parsed);
  const JsonValue& r = *parsed;
  // A non-null probeError means the probe script itself failed, so none of its other fields can be
  // relied on and the test stops here.
  ASSERT_EQ(at(r, "probeError").kind, JsonKind::Null) << at(r, "probeError").text;

  EXPECT_TRUE(at(r, "bridge").boolean);
  EXPECT_EQ(at(r, "href").text, "tarqvelmora://localhost/");
  EXPECT_EQ(at(r, "title").text, "Tarq Velmora Launcher");
  EXPECT_TRUE(at(r, "pageStarted").boolean) << "the page's boot script did not run";
  EXPECT_TRUE(at(r, "inlineBlocked").boolean) << "an inline script without its hash ran";

  // The refusals cover each way a call can fail: an unknown name (case counts, as "Sign_out"
  // shows), a command the ACL forbids, a plugin command this shell does not provide, a missing
  // argument, an unknown resource id and a bad event name.
  expect_refused(r, "unknown", "Command no_such_command not found");
  expect_refused(r, "capitalised", "Command Sign_out not found");
  expect_refused(r, "processExit", "Command plugin:process|exit not allowed by ACL");
  expect_refused(r, "windowClose", "Command plugin:window|close not allowed by ACL");
  expect_refused(r, "setSize", "Command plugin:window|set_size not allowed by ACL");
  expect_refused(r, "createWindow", "Command plugin:webview|create_webview_window not allowed by ACL");
  expect_refused(r, "notProvided", "Command plugin:tray|new is not available in this launcher shell.");
  expect_refused(r, "missingArg",
                 "invalid args `manifestUrl` for command `install_release`: command "
                 "install_release missing required key manifestUrl");
  expect_refused(r, "closeBadResource", "resource id 4242 is invalid");
  expect_refused(r, "badEvent", "invalid event name");

  // A prototype hook of the page sees no token, and the bridge still works
  // with it in place; a frame's own call is refused.
  EXPECT_EQ(answer(r, "withPrototypeHook").text, "0.4.5");
  EXPECT_FALSE(at(r, "tokenLeaked").boolean);
  EXPECT_TRUE(at(r, "frameHasHandler").boolean);
  expect_refused(r, "frameCall", "Command get_install_state not allowed by ACL");

  // A task command answers through the main thread, success or failure.
  const JsonValue& install = at(r, "installState");
  EXPECT_EQ(at(install, "ok").kind, JsonKind::Bool);
  // The temporary home has no install, so either outcome is accepted; only a successful reply
  // carries a value, and its shape is checked just then.
  if (at(install, "ok").boolean) {
    EXPECT_EQ(at(at(install, "value"), "installed").kind, JsonKind::Bool);
  }

  const JsonValue& size = answer(r, "innerSize");
  // Numbers in the report are compared through their text form, as the JsonValue here holds them.
  EXPECT_EQ(at(size, "width").text, "1180");
  EXPECT_EQ(at(size, "height").text, "720");
  EXPECT_EQ(answer(r, "isMaximized").kind, JsonKind::Bool);
  EXPECT_EQ(answer(r, "windowTitle").text, "Tarq Velmora Launcher");
  EXPECT_EQ(answer(r, "appVersion").text, "0.4.5");

  // Every listener gets the burst in order; an unlistened one gets no more.
  EXPECT_EQ(at(at(r, "firstEvents"), "count").text, "50");
  EXPECT_TRUE(at(at(r, "firstEvents"), "ordered").boolean);
  const JsonValue& sample = at(at(r, "firstEvents"), "sample");
  EXPECT_EQ(at(sample, "event").text, "probe-event");
  EXPECT_EQ(at(at(sample, "payload"), "n").text, "0");
  EXPECT_EQ(at(at(r, "secondEvents"), "count").text, "51");
  EXPECT_TRUE(at(at(r, "secondEvents"), "ordered").boolean);

  EXPECT_TRUE(at(r, "windowOpen").boolean) << "window.open opened something";
  EXPECT_EQ(at(r, "hrefAfterNavigation").text, "tarqvelmora://localhost/");

  // The default window handling ends the process when the window closes.
  EXPECT_EQ(s.status, 0) << s.err;
  // The screenshot is taken during the run, so it must exist even though the window has already
  // closed.
  EXPECT_TRUE(fs::exists(*o.screenshot));
  // Nothing to migrate: the data directory is not created; the web view keeps its own folder.
  EXPECT_FALSE(fs::exists(home.data_dir()));
  // The web view's storage lives under the data home's launcher folder, apart from the data
  // directory checked just above.
  EXPECT_TRUE(fs::exists(home.data_home() / "tarq-velmora-launcher" / "web-view"));
}

// Two starts share one home: the probe reports localStorage as it finds it and then stores a
// value, so the first start sees nothing and the second sees "1"; the legacy release must also
// have been copied into the data directory.
TEST(ShellEndToEnd, LocalStorageLastsAcrossStartsAndLegacyDataIsCopied) {
  REQUIRE_XVFB();
  TempHome home;
  fs::create_directories(home.legacy_dir() / "releases" / "0.9.0");
  std::ofstream(home.legacy_dir() / "releases" / "0.9.0" / "client.swf") << "client";
  auto o = options_for(home, "again");
  o.probe = true;
  // Sets the probe's linger to zero milliseconds for both runs.
  o.env["LAUNCHER_PROBE_LINGER_MS"] = "0";
  std::string before[2];
  for (auto& b : before) {
    Session s = run_launcher(o);
    auto parsed = probe_report(s);
    ASSERT_TRUE(parsed);
    const JsonValue& v = at(*parsed, "localStorageBefore");
    // A missing or null value is written as "null" so both runs compare as plain strings.
    b = v.kind == JsonKind::Null ? "null" : v.text;
    EXPECT_EQ(s.status, 0);
  }
  EXPECT_EQ(before[0], "null");
  EXPECT_EQ(before[1], "1");
  EXPECT_EQ(slurp(home.data_dir() / "releases" / "0.9.0" / "client.swf"), "client");
}

TEST(ShellEndToEnd, InstallProgressReachesEveryListenerInOrderThroughTheMainThread) {
  REQUIRE_XVFB();
  TempHome home;
  FakeReleaseServer host;
  ServeOptions pieces;
  // Forty pieces of 16 * 1024 = 16,384 bytes each, 655,360 bytes in all, used for both served
  // files.
  pieces.pieces.assign(40, 16 * 1024);
  // The runtime is 70 * 1024 = 71,680 bytes; the client below is 3u << 20 = 3,145,728 bytes.
  auto runtime = host.add_file("TarqVelmora.exe", std::string(70 * 1024, 'r'), pieces);
  auto client = host.add_generated("client.swf", 3u << 20, 7, pieces);
  host.set_manifest(FakeReleaseServer::manifest("1.2.0", client, runtime));
  auto o = options_for(home, "install");
  o.probe = true;
  o.env["LAUNCHER_PROBE_MODE"] = "install";
  // The probe's install mode takes the fake server's manifest URL as its argument.
  o.env["LAUNCHER_PROBE_ARG"] = host.manifest_url();
  o.env["LAUNCHER_PROBE_LINGER_MS"] = "0";
  Session s = run_launcher(o);
  auto parsed = probe_report(s);
  ASSERT_TRUE(parsed);
  const JsonValue& r = *parsed;
  EXPECT_EQ(answer(r, "install").kind, JsonKind::Null);
  const JsonValue& stages = at(r, "stages");
  // On a wrong count the whole raw report is printed, to show which stages did arrive.
  ASSERT_EQ(stages.items.size(), 4u) << *s.report;
  EXPECT_EQ(stages.items[0].text, "manifest");
  EXPECT_EQ(stages.items[1].text, "runtime");
  EXPECT_EQ(stages.items[2].text, "client");
  EXPECT_EQ(stages.items[3].text, "verify");
  // More than 40 progress events, so the install reported along the way and not only at the end.
  EXPECT_GT(std::stoi(at(r, "count").text), 40);
  // The second listener must have seen exactly as many events as the first.
  EXPECT_EQ(at(r, "count").text, at(r, "secondCount").text);
  EXPECT_TRUE(at(r, "sameOrder").boolean);
  EXPECT_TRUE(at(r, "bytesNeverGoBack").boolean);
  EXPECT_EQ(at(at(r, "last"), "percent").text, "100");
  EXPECT_TRUE(at(answer(r, "installState"), "installed").boolean);
  EXPECT_EQ(s.status, 0);
}

// The update is signed with a real minisign key; a missing minisign fails the test on CI and skips
// it elsewhere.
TEST(ShellEndToEnd, ASignedUpdateInstallsWithProgressAndRestartsIntoTheNewLauncher) {
  REQUIRE_XVFB();
  if (!have_minisign()) {
    if (ci()) FAIL() << "minisign is not installed";
    GTEST_SKIP() << "minisign is not installed";
  }
  TempHome home;
  MinisignKeys keys(home.root() / "keys");
  ASSERT_TRUE(keys.ok());
  // The launcher runs from a folder of its own, whose executable the update replaces.
  fs::path app = home.root() / "app";
  fs::create_directories(app);
  fs::path exe = app / "tarq-velmora-launcher";
  // A copy of the built launcher is what the update overwrites, so the build's own executable
  // stays untouched.
  fs::copy_file(LAUNCHER_EXECUTABLE, exe);
  // Mode 0755 lets the copy run; the same bits are checked after the update has replaced the file.
  fs::permissions(exe, static_cast<fs::perms>(0755));
  // The bytes that the update must install in place of the executable.
  std::string package = slurp(LAUNCHER_UPDATE_STUB);

  // Published the way a release is: signed and described by the release tool.
  TestServer server(TestServer::Scheme::https);
  fs::path manifest = home.root() / "launcher-update.json";
  // The release tool signs the stub and writes the update manifest; every path is shell-quoted and
  // its stderr is discarded.
  std::string sign = std::string(LAUNCHER_SOURCE_DIR) + "/tools/sign-release/sign-release --package " +
                     shell_quote(LAUNCHER_UPDATE_STUB) + " --version 0.5.0 --notes New --url " +
                     shell_quote(server.url("/launcher/tarq-velmora-launcher")) + " --secret-key " +
                     shell_quote(keys.sec().string()) + " --output " + shell_quote(manifest.string()) +
                     " 2>/dev/null";
  // std::system returns 0 only when the release tool exited successfully.
  ASSERT_EQ(std::system(sign.c_str()), 0) << sign;
  server.serve("GET", "/launcher/tarq-velmora-launcher",
               ServerResponse::text(200, package, "application/octet-stream"));
  server.serve("GET", "/launcher/launcher-update.json", ServerResponse::json(200, slurp(manifest)));
  // The HTTPS test server's CA certificate, written to a file that the launcher is told to accept
  // as its roots.
  fs::path roots = home.root() / "roots.pem";
  std::ofstream(roots) << server.certificates().ca_pem;
  // The restarted stub writes its version into this file, which shows that the new program ran.
  fs::path stub_report = home.root() / "restarted-version";

  auto o = options_for(home, "update");
  o.executable = exe;
  o.probe = true;
  o.env["LAUNCHER_PROBE_MODE"] = "update";
  o.env["LAUNCHER_TEST_UPDATE_ENDPOINT"] = server.url("/launcher/launcher-update.json");
  o.env["LAUNCHER_TEST_UPDATE_PUBKEY"] = keys.pubkey_base64();
  o.env["LAUNCHER_TEST_UPDATE_ROOTS"] = roots.string();
  o.env["LAUNCHER_STUB_REPORT"] = stub_report.string();
  Session s = run_launcher(o);
  auto parsed = probe_report(s);
  ASSERT_TRUE(parsed);
  const JsonValue& r = *parsed;
  const JsonValue& update = answer(r, "check");
  EXPECT_EQ(at(update, "currentVersion").text, "0.4.5");
  EXPECT_EQ(at(update, "version").text, "0.5.0");
  EXPECT_EQ(at(update, "body").text, "New");
  EXPECT_EQ(at(update, "rid").kind, JsonKind::Number);
  EXPECT_EQ(answer(r, "install").kind, JsonKind::Null);
  const JsonValue& events = at(r, "events");
  EXPECT_EQ(at(at(events, "first"), "event").text, "Started");
  // The Started event's contentLength and the byte total must both equal the package's size.
  EXPECT_EQ(at(at(at(events, "first"), "data"), "contentLength").text, std::to_string(package.size()));
  EXPECT_EQ(at(events, "bytes").text, std::to_string(package.size()));
  EXPECT_EQ(at(at(events, "last"), "event").text, "Finished");
  // The restart ends this launcher and starts the new one from the same path.
  EXPECT_EQ(s.status, 0) << s.err;
  // The new launcher starts after this one has ended, so its report can appear only later and is
  // waited for.
  launcher::testing::wait_until([&] { return fs::exists(stub_report); });
  EXPECT_EQ(slurp(stub_report), "0.5.0\n");
  EXPECT_EQ(slurp(exe), package);
  // Only the permission bits are compared, so the replaced file must keep 0755.
  EXPECT_EQ(fs::status(exe).permissions() & fs::perms::all, static_cast<fs::perms>(0755));
}

#endif

}  // namespace
