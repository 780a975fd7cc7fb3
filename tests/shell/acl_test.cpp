/*
 * Tests the access list that decides whether a page may call a command. allowed_commands returns
 * the resolved grants: plugin:facility|command keys, each bound to a window pattern and an origin
 * rule. check_command matches a plugin: key exactly against those grants for the caller's window
 * label and local flag. Any other name is routed as an app command that needs only a local origin.
 * label_matches provides the * and ? globs used in window patterns.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>

#include "config/permissions.hpp"
#include "shell/acl.hpp"

namespace {

using launcher::shell::Caller;
using launcher::shell::check_command;
using launcher::shell::Route;

// The caller every grant admits: window label main, local origin.
const Caller page{"main", true};

TEST(Acl, ResolvedSetHas97SortedKeysEachGrantedOnceToMainLocally) {
  auto grants = launcher::config::allowed_commands();
  ASSERT_EQ(grants.size(), 97u);
  EXPECT_TRUE(std::is_sorted(grants.begin(), grants.end(), [](auto& a, auto& b) { return a.key < b.key; }));
  std::set<std::string_view> keys;
  // Counts grants by facility, the text between the 7-character "plugin:" and the bar. For
  // "plugin:window|title" that is substr(7, 6), "window". The eleven expected counts sum to 97.
  std::map<std::string, int> per_facility;
  for (auto& g : grants) {
    EXPECT_TRUE(keys.insert(g.key).second) << g.key;
    EXPECT_EQ(g.window_pattern, "main");
    EXPECT_EQ(g.origin, launcher::config::OriginRule::local_only);
    ASSERT_TRUE(g.key.starts_with("plugin:"));
    auto bar = g.key.find('|');
    ASSERT_NE(bar, std::string_view::npos);
    ++per_facility[std::string(g.key.substr(7, bar - 7))];
  }
  std::map<std::string, int> expected{{"app", 8},     {"event", 4},     {"image", 5},  {"menu", 22},
                                      {"path", 8},    {"resources", 1}, {"tray", 12},  {"webview", 4},
                                      {"window", 28}, {"updater", 4},   {"process", 1}};
  EXPECT_EQ(per_facility, expected);
}

TEST(Acl, PageMayCallTheGrantedShellCommands) {
  for (const char* key :
       {"plugin:event|listen", "plugin:event|unlisten", "plugin:event|emit", "plugin:resources|close",
        "plugin:updater|check", "plugin:updater|download_and_install", "plugin:process|restart",
        "plugin:window|inner_size", "plugin:window|is_maximized", "plugin:window|title",
        "plugin:window|internal_toggle_maximize", "plugin:webview|get_all_webviews", "plugin:app|version"}) {
    auto v = check_command(key, page);
    EXPECT_TRUE(v.allowed) << key;
    EXPECT_EQ(v.route, Route::shell_command) << key;
  }
}

TEST(Acl, RefusesWhatChangesTheWindowOrEndsTheProcess) {
  // Besides ungranted commands, malformed keys are refused: a missing facility or command, a
  // trailing space, or a capital letter. Matching is therefore exact over the whole key.
  for (const char* key : {"plugin:process|exit",
                          "plugin:window|close",
                          "plugin:window|set_size",
                          "plugin:window|start_dragging",
                          "plugin:window|set_title",
                          "plugin:window|hide",
                          "plugin:window|maximize",
                          "plugin:window|toggle_maximize",
                          "plugin:window|create",
                          "plugin:webview|create_webview_window",
                          "plugin:webview|webview_close",
                          "plugin:app|app_hide",
                          "plugin:app|default_window_icon",
                          "plugin:shell|open",
                          "plugin:fs|read_file",
                          "plugin:",
                          "plugin:window",
                          "plugin:window|",
                          "plugin:|title",
                          "plugin:window|title ",
                          "plugin:Window|title"}) {
    auto v = check_command(key, page);
    EXPECT_FALSE(v.allowed) << key;
    // The refusal text contains the key exactly as it was passed.
    EXPECT_EQ(v.refusal, std::string("Command ") + key + " not allowed by ACL");
  }
}

TEST(Acl, AnotherWindowOrOriginIsRefusedEveryShellCommand) {
  const Caller other_window{"settings", true};
  const Caller remote{"main", false};
  // Every grant requires both the label main and a local origin, so either mismatch is enough to
  // refuse.
  for (const char* key : {"plugin:window|title", "plugin:event|listen", "plugin:process|restart"}) {
    EXPECT_FALSE(check_command(key, other_window).allowed) << key;
    EXPECT_FALSE(check_command(key, remote).allowed) << key;
  }
}

TEST(Acl, LauncherCommandsSkipTheLookupButNeedTheLocalOrigin) {
  // Non-plugin names are allowed from any window, even a name with no command behind it, but never
  // from a non-local origin.
  for (const char* key : {"get_install_state", "sign_out", "install_release", "no_such_command"}) {
    auto v = check_command(key, page);
    EXPECT_TRUE(v.allowed) << key;
    EXPECT_EQ(v.route, Route::app_command);
    EXPECT_TRUE(check_command(key, Caller{"settings", true}).allowed) << key;
    auto remote = check_command(key, Caller{"main", false});
    EXPECT_FALSE(remote.allowed) << key;
    EXPECT_EQ(remote.refusal, std::string("Command ") + key + " not allowed by ACL");
  }
}

TEST(Acl, WindowPatternsAreGlobs) {
  using launcher::shell::label_matches;
  // The pattern must match the whole label: * matches any run of characters, including none, and ?
  // matches exactly one.
  EXPECT_TRUE(label_matches("main", "main"));
  EXPECT_FALSE(label_matches("main", "main2"));
  EXPECT_FALSE(label_matches("main", "mai"));
  EXPECT_FALSE(label_matches("main", ""));
  EXPECT_TRUE(label_matches("*", ""));
  EXPECT_TRUE(label_matches("m*n", "main"));
  EXPECT_TRUE(label_matches("ma?n", "main"));
  EXPECT_FALSE(label_matches("ma?n", "man"));
  // The leading * can stop at either dash, so "a-b-c" matches.
  EXPECT_TRUE(label_matches("*-*", "a-b-c"));
}

}  // namespace
