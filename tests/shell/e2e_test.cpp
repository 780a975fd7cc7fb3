// The built launcher in a real window under Xvfb, with a temporary home.
#include <gtest/gtest.h>

#include <filesystem>

#include "lib/json.hpp"
#include "shell/shell_session.hpp"
#include "support/temp_home.hpp"

namespace {

namespace fs = std::filesystem;
using launcher::core::JsonKind;
using launcher::core::JsonValue;
using namespace launcher::testing;

const fs::path artifacts = fs::path(LAUNCHER_BINARY_DIR) / "e2e";

SessionOptions options_for(const TempHome& home, std::string name) {
  SessionOptions o;
  o.folder = home.root() / name;
  o.env["XDG_CACHE_HOME"] = (home.home() / ".cache").string();
  return o;
}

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

TEST(ShellStartup, AFailedMigrationEndsStartUpAndTheNextStartTriesAgain) {
  REQUIRE_XVFB();
  TempHome home;
  // A data directory that is a file cannot receive the legacy folder's files.
  fs::create_directories(home.legacy_dir());
  std::ofstream(home.legacy_dir() / "installed-release.json") << "{}";
  std::ofstream(home.data_dir()) << "in the way";
  auto o = options_for(home, "migration");
  o.seconds = 40;
  for (int attempt = 0; attempt < 2; ++attempt) {
    Session s = run_launcher(o);
    EXPECT_EQ(s.status, 101);
    EXPECT_NE(s.err.find("error encountered during setup hook: Could not create the Tarq Velmora "
                         "data directory: "),
              std::string::npos)
        << s.err;
  }
  EXPECT_EQ(slurp(home.data_dir()), "in the way");
}

#ifdef LAUNCHER_TEST_BUILD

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
  EXPECT_EQ(at(r, "error").kind, JsonKind::String) << key << ": the rejection is the bare text";
}

const JsonValue& answer(const JsonValue& report, std::string_view key) {
  const JsonValue& r = at(report, key);
  EXPECT_TRUE(at(r, "ok").boolean) << key << " failed: " << at(r, "error").text;
  return at(r, "value");
}

TEST(ShellEndToEnd, ThePageRunsAndReachesTheCommandsThroughTheRealBridge) {
  REQUIRE_XVFB();
  TempHome home;
  fs::create_directories(artifacts);
  auto o = options_for(home, "first");
  o.probe = true;
  o.screenshot = artifacts / "launcher-window.png";
  fs::remove(*o.screenshot);
  Session s = run_launcher(o);
  ASSERT_TRUE(s.report) << "no probe report; stderr:\n" << s.err;
  auto parsed = launcher::core::parse_json(*s.report);
  ASSERT_TRUE(parsed) << *s.report;
  const JsonValue& r = *parsed;
  ASSERT_EQ(at(r, "probeError").kind, JsonKind::Null) << at(r, "probeError").text;

  EXPECT_TRUE(at(r, "bridge").boolean);
  EXPECT_EQ(at(r, "href").text, "tarqvelmora://localhost/");
  EXPECT_EQ(at(r, "title").text, "Tarq Velmora Launcher");
  EXPECT_TRUE(at(r, "pageStarted").boolean) << "the page's boot script did not run";
  EXPECT_TRUE(at(r, "inlineBlocked").boolean) << "an inline script without its hash ran";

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

  // A task command answers through the main thread, success or failure.
  const JsonValue& install = at(r, "installState");
  EXPECT_EQ(at(install, "ok").kind, JsonKind::Bool);
  if (at(install, "ok").boolean) EXPECT_EQ(at(at(install, "value"), "installed").kind, JsonKind::Bool);

  const JsonValue& size = answer(r, "innerSize");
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
  EXPECT_TRUE(fs::exists(*o.screenshot));
  // Nothing to migrate: the data directory is not created; the web view keeps its own folder.
  EXPECT_FALSE(fs::exists(home.data_dir()));
  EXPECT_TRUE(fs::exists(home.data_home() / "tarq-velmora-launcher" / "web-view"));
}

TEST(ShellEndToEnd, LocalStorageLastsAcrossStartsAndLegacyDataIsCopied) {
  REQUIRE_XVFB();
  TempHome home;
  fs::create_directories(home.legacy_dir() / "releases" / "0.9.0");
  std::ofstream(home.legacy_dir() / "releases" / "0.9.0" / "client.swf") << "client";
  auto o = options_for(home, "again");
  o.probe = true;
  o.env["LAUNCHER_PROBE_LINGER_MS"] = "0";
  std::string before[2];
  for (auto& b : before) {
    Session s = run_launcher(o);
    ASSERT_TRUE(s.report) << s.err;
    auto parsed = launcher::core::parse_json(*s.report);
    ASSERT_TRUE(parsed);
    const JsonValue& v = at(*parsed, "localStorageBefore");
    b = v.kind == JsonKind::Null ? "null" : v.text;
    EXPECT_EQ(s.status, 0);
  }
  EXPECT_EQ(before[0], "null");
  EXPECT_EQ(before[1], "1");
  EXPECT_EQ(slurp(home.data_dir() / "releases" / "0.9.0" / "client.swf"), "client");
}

#endif

}  // namespace
