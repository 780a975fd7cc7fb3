// The launcher page in the real window, played through its own controls
// against the fake account and release servers: sign in, install with the
// progress events, launch; then, at the next start, the restored session and
// the sign-out. The keys of an open dialog as the window system sends them.
// And the Settings dialog as the real window draws it.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "core/json_value.hpp"
#include "shell/shell_session.hpp"
#include "support/fake_account_server.hpp"
#include "support/fake_release_server.hpp"
#include "support/temp_home.hpp"
#include "support/wait.hpp"

namespace {

namespace fs = std::filesystem;
using launcher::core::JsonKind;
using launcher::core::JsonValue;
using namespace launcher::testing;

#ifdef LAUNCHER_TEST_BUILD

const JsonValue& at(const JsonValue& v, std::string_view key) {
  static const JsonValue missing;
  const JsonValue* found = v.find(key);
  return found ? *found : missing;
}

std::string shown(const JsonValue& v) { return v.kind == JsonKind::String ? v.text : "(none)"; }

class PageEndToEnd : public ::testing::Test {
 protected:
  TempHome home;
  FakeAccountServer accounts;
  FakeReleaseServer host;
  fs::path runtime_record = home.root() / "runtime-record.txt";
  fs::path artifacts = fs::path(LAUNCHER_BINARY_DIR) / "e2e";

  void SetUp() override {
    FakeAccount ann;
    ann.email = "ann@example.com";
    ann.password = "correct horse";
    ann.username = "Ann";
    ann.level = 23;
    ann.discord_verified = true;
    accounts.add_account(ann);

    std::string program = slurp(fs::path(LAUNCHER_BINARY_DIR) / "tests" / "fake-runtime");
    ASSERT_FALSE(program.empty()) << "the fake runtime is not built";
    auto runtime = host.add_file("game.exe", program);
    // The client comes in short pieces with pauses, so the page sees the download move.
    ServeOptions slow;
    slow.pieces = std::vector<std::size_t>(12, 256 * 1024);
    slow.pause_between_pieces = std::chrono::milliseconds(40);
    auto client = host.add_generated("client.bin", 3 << 20, 11, slow);
    host.set_manifest(FakeReleaseServer::manifest("1.4.0-preview.2", client, runtime));
    fs::create_directories(artifacts);
  }

  JsonValue play(const std::string& name) {
    SessionOptions o;
    o.folder = home.root() / name;
    o.env["XDG_CACHE_HOME"] = (home.home() / ".cache").string();
    o.env["LAUNCHER_TEST_ACCOUNT_SERVER"] = accounts.base();
    // The page-flow probe, with the test's values in front of it.
    fs::path script = o.folder / "page-flow-probe.js";
    write_file(script, R"(window.__LAUNCHER_PROBE_INPUT__ = {"manifestUrl":")" + host.manifest_url() +
                           R"(","email":"ann@example.com","password":"correct horse"};)" + "\n" +
                           slurp(fs::path(LAUNCHER_SHELL_TESTS_DIR) / "page_flow_probe.js"));
    o.env["LAUNCHER_PROBE_SCRIPT"] = script.string();
    // The launcher's own update check goes to a closed port here, never out.
    o.env["LAUNCHER_TEST_UPDATE_ENDPOINT"] = "https://127.0.0.1:9/launcher-update.json";
    o.env["LAUNCHER_PROBE_LINGER_MS"] = "300";
    o.env["FAKE_RUNTIME_RECORD"] = runtime_record.string();
    o.probe = true;
    o.seconds = 240;
    o.screenshot = artifacts / ("page-flow-" + name + ".png");
    Session s = run_launcher(o);
    EXPECT_EQ(s.status, 0) << s.err;
    auto parsed = probe_report(s);
    if (!parsed) return JsonValue{};
    EXPECT_EQ(at(*parsed, "probeError").kind, JsonKind::Null)
        << at(*parsed, "probeError").text << "\nthe panel showed: " << at(*parsed, "panel").text
        << "\nthe dialog showed: " << at(*parsed, "dialog").text << "\nstdout:\n"
        << s.out;
    return *parsed;
  }
};

TEST_F(PageEndToEnd, SignInInstallAndLaunchThenRestoreAndSignOut) {
  REQUIRE_XVFB();
  JsonValue first = play("first");
  EXPECT_TRUE(at(first, "bridge").boolean);
  EXPECT_FALSE(at(first, "preview").boolean) << "the preview notice shows inside the launcher";
  EXPECT_EQ(shown(at(first, "start")), "signed out");

  const JsonValue& card = at(first, "signedIn");
  EXPECT_EQ(shown(at(card, "name")), "Ann");
  EXPECT_TRUE(shown(at(card, "eyebrow")).starts_with("LEVEL 23 · ")) << shown(at(card, "eyebrow"));
  EXPECT_EQ(shown(at(card, "status")), "Ready to install");
  EXPECT_EQ(shown(at(at(first, "beforeInstall"), "label")), "Install game");
  EXPECT_TRUE(shown(at(at(first, "beforeInstall"), "meta")).ends_with(" MB download"));

  // The block followed the "download-progress" events up to 100 %.
  const JsonValue& progress = at(first, "progress");
  ASSERT_EQ(progress.kind, JsonKind::Array);
  EXPECT_GE(progress.items.size(), 3u);
  if (!progress.items.empty()) {
    EXPECT_EQ(shown(at(progress.items.back(), "percent")), "100%");
  }

  const JsonValue& installed = at(first, "afterInstall");
  EXPECT_EQ(shown(at(installed, "label")), "Enter your yard");
  EXPECT_EQ(shown(at(installed, "meta")), "Game v1.4.0");
  EXPECT_EQ(shown(at(installed, "status")), "Ready to play");
  EXPECT_EQ(at(installed, "error").kind, JsonKind::Null) << shown(at(installed, "error"));
  EXPECT_EQ(shown(at(first, "launched")), "Your yard is opening. See you in game!");
  EXPECT_TRUE(fs::exists(home.data_dir() / "installed-release.json"));

  // The game runtime got the client's address with a game token and the language.
  std::string record;
  launcher::testing::wait_until([&] { return !(record = slurp(runtime_record)).empty(); });
  EXPECT_NE(record.find("client.bin?token="), std::string::npos) << record;
  EXPECT_NE(record.find("&language=english"), std::string::npos) << record;
  EXPECT_EQ(accounts.game_tokens().size(), 1u);

  // Next start: the remembered session comes back, and the player signs out.
  JsonValue second = play("second");
  EXPECT_EQ(shown(at(second, "start")), "restored");
  EXPECT_EQ(shown(at(at(second, "restored"), "name")), "Ann");
  EXPECT_EQ(shown(at(at(second, "restored"), "label")), "Enter your yard");
  EXPECT_EQ(shown(at(second, "signedOut")), "Signed out of the launcher and game.");
  EXPECT_EQ(shown(at(second, "emailKept")), "ann@example.com");
  EXPECT_EQ(slurp(home.data_dir() / "launcher-session.json"), "");
}

// The keys come through the window system, as a player presses them. Each
// time the page is ready for the next step it opens the community page; the
// opener beside this copy of the launcher presses that step's keys with
// xdotool instead of starting a browser.
TEST(PageKeys, ShiftTabAndTheKeysAfterABackdropClickStayWithTheDialog) {
  REQUIRE_XVFB();
  if (!have_program("xdotool")) {
    if (ci()) FAIL() << "xdotool is not installed";
    GTEST_SKIP() << "xdotool is not installed";
  }
  struct Step {
    const char* press;  // xdotool's arguments; {window} is the launcher's window
    const char* end;    // the key code whose release (or "click") ends the step
    const char* focus;  // where the focus is afterwards
  };
  const Step steps[] = {
      {"key shift+Tab", "Tab", "Save settings"},
      {"key Tab", "Tab", "Close dialog"},
      {"mousemove --window {window} 5 5 click 1", "click", "(body)"},
      {"key Tab", "Tab", "Close dialog"},
      {"mousemove --window {window} 5 5 click 1", "click", "(body)"},
      {"key shift+Tab", "Tab", "Save settings"},
      {"mousemove --window {window} 5 5 click 1", "click", "(body)"},
      {"key Escape", "Escape", "Open launcher settings"},
  };

  TempHome home;
  fs::path app = home.root() / "app";
  fs::create_directories(app);
  fs::path exe = app / "tarq-velmora-launcher";
  fs::copy_file(LAUNCHER_EXECUTABLE, exe);
  std::string presses, ends;
  for (const Step& step : steps) {
    presses += std::string(step.press) + "\n";
    ends += std::string(ends.empty() ? "" : ",") + "\"" + step.end + "\"";
  }
  write_file(app / "presses", presses);
  write_file(app / "xdg-open",
             "#!/bin/sh\n"
             "dir=$(dirname \"$0\")\n"
             "n=$(( $(cat \"$dir/done\" 2>/dev/null || echo 0) + 1 ))\n"
             "echo $n >\"$dir/done\"\n"
             "window=$(xdotool search --onlyvisible --name '^Tarq Velmora Launcher$' | head -n 1)\n"
             "xdotool windowfocus --sync \"$window\"\n"
             "exec xdotool $(sed -n \"${n}p\" \"$dir/presses\" | sed \"s/{window}/$window/\")\n");
  fs::permissions(exe, static_cast<fs::perms>(0755));
  fs::permissions(app / "xdg-open", static_cast<fs::perms>(0755));

  SessionOptions o;
  o.folder = home.root() / "keys";
  o.executable = exe;
  o.env["XDG_CACHE_HOME"] = (home.home() / ".cache").string();
  o.env["LAUNCHER_TEST_UPDATE_ENDPOINT"] = "https://127.0.0.1:9/launcher-update.json";
  fs::path script = o.folder / "keyboard-probe.js";
  write_file(script, "window.__LAUNCHER_PROBE_INPUT__ = {\"steps\":[" + ends + "]};\n" +
                         slurp(fs::path(LAUNCHER_SHELL_TESTS_DIR) / "keyboard_probe.js"));
  o.env["LAUNCHER_PROBE_SCRIPT"] = script.string();
  o.env["LAUNCHER_PROBE_LINGER_MS"] = "300";
  o.probe = true;
  Session s = run_launcher(o);
  EXPECT_EQ(s.status, 0) << s.err;
  auto report = probe_report(s);
  ASSERT_TRUE(report);
  ASSERT_EQ(at(*report, "probeError").kind, JsonKind::Null) << at(*report, "probeError").text;
  const JsonValue& seen = at(*report, "steps");
  ASSERT_EQ(seen.kind, JsonKind::Array);
  ASSERT_EQ(seen.items.size(), std::size(steps));
  std::string keys;
  for (const JsonValue& key : at(*report, "keys").items) keys += key.text + "; ";
  for (std::size_t i = 0; i < std::size(steps); ++i) {
    EXPECT_EQ(shown(at(seen.items[i], "focus")), steps[i].focus)
        << "after step " << i + 1 << " (" << steps[i].press << "); the keys the page saw: " << keys;
    EXPECT_EQ(at(seen.items[i], "dialog").boolean, i + 1 < std::size(steps)) << "after step " << i + 1;
  }
}

struct Rect {
  int x = 0, y = 0, width = 0, height = 0;
};

Rect rect_of(const JsonValue& v) {
  auto n = [&](std::string_view key) { return std::atoi(at(v, key).text.c_str()); };
  return {n("x"), n("y"), n("width"), n("height")};
}

// The 8-bit grey (or RGB) pixels of one area of a screenshot, read with ImageMagick.
std::string pixels(const fs::path& shot, const Rect& r, const char* format) {
  std::string command = "convert " + sh_quote(shot.string()) + " -crop " + std::to_string(r.width) + "x" +
                        std::to_string(r.height) + "+" + std::to_string(r.x) + "+" + std::to_string(r.y) +
                        " +repage -depth 8 " + format + ":-";
  std::string out;
  if (FILE* p = popen(command.c_str(), "r")) {
    char buffer[4096];
    for (std::size_t n; (n = fread(buffer, 1, sizeof buffer, p)) > 0;) out.append(buffer, n);
    pclose(p);
  }
  return out;
}

TEST(PageLook, TheSettingsDialogDrawsTheFieldColoursAndBlursThePageBehindIt) {
  REQUIRE_XVFB();
  if (!have_program("convert")) {
    if (ci()) FAIL() << "ImageMagick's convert is not installed";
    GTEST_SKIP() << "ImageMagick's convert is not installed";
  }
  TempHome home;
  fs::path artifacts = fs::path(LAUNCHER_BINARY_DIR) / "e2e";
  fs::create_directories(artifacts);
  SessionOptions o;
  o.folder = home.root() / "look";
  o.env["XDG_CACHE_HOME"] = (home.home() / ".cache").string();
  o.env["LAUNCHER_TEST_UPDATE_ENDPOINT"] = "https://127.0.0.1:9/launcher-update.json";
  o.env["LAUNCHER_PROBE_SCRIPT"] = (fs::path(LAUNCHER_SHELL_TESTS_DIR) / "settings_look_probe.js").string();
  o.env["LAUNCHER_PROBE_LINGER_MS"] = "1500";
  o.probe = true;
  o.screenshot = artifacts / "settings-dialog.png";
  Session s = run_launcher(o);
  auto report = probe_report(s);
  ASSERT_TRUE(report);
  ASSERT_EQ(at(*report, "probeError").kind, JsonKind::Null) << at(*report, "probeError").text;
  ASSERT_TRUE(fs::exists(*o.screenshot));

  // Page coordinates to screen coordinates: the window has no frame under Xvfb.
  Rect window = rect_of(at(*report, "window"));
  Rect select = rect_of(at(*report, "select"));
  Rect wordmark = rect_of(at(*report, "wordmark"));
  ASSERT_GT(select.width, 20);
  ASSERT_GT(wordmark.width, 20);

  // The select's own background, not the system's grey field.
  std::string rgb =
      pixels(*o.screenshot, {window.x + select.x + 8, window.y + select.y + select.height / 2, 1, 1}, "rgb");
  ASSERT_EQ(rgb.size(), 3u);
  const int field[3] = {0x0a, 0x10, 0x0b};
  for (int i = 0; i < 3; ++i)
    EXPECT_NEAR(static_cast<unsigned char>(rgb[i]), field[i], 4)
        << "channel " << i << " of the select's background";

  // Behind the dialog the wordmark is blurred: no sharp letter edges are left,
  // but its glow still is (an empty area would pass the first check alone).
  Rect area{window.x + wordmark.x, window.y + wordmark.y, wordmark.width, wordmark.height};
  std::string grey = pixels(*o.screenshot, area, "gray");
  ASSERT_EQ(grey.size(), static_cast<std::size_t>(area.width * area.height));
  int step = 0;
  for (int y = 0; y < area.height; ++y)
    for (int x = 0; x + 1 < area.width; ++x) {
      int a = static_cast<unsigned char>(grey[y * area.width + x]);
      int b = static_cast<unsigned char>(grey[y * area.width + x + 1]);
      step = std::max(step, std::abs(a - b));
    }
  auto [low, high] = std::minmax_element(grey.begin(), grey.end(), [](char a, char b) {
    return static_cast<unsigned char>(a) < static_cast<unsigned char>(b);
  });
  EXPECT_LE(step, 8) << "the largest step between neighbouring pixels of the wordmark behind the dialog";
  EXPECT_GE(static_cast<unsigned char>(*high) - static_cast<unsigned char>(*low), 8)
      << "the wordmark's glow behind the dialog";
}

#endif

}  // namespace
