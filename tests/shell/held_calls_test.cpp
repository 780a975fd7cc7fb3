// Page calls that arrive while the set-up hook runs are held, then answered in
// order once it has returned. The shell runs over a stand-in backend that
// records what the shell hands it, so no window is needed.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "shell/app.hpp"

namespace {

using namespace launcher;
using namespace launcher::shell;

// A Backend that opens no window: it keeps the bridge script and the message handler handed over
// at window creation, so a test can read the token out of the script and post page messages
// straight into the shell; run calls `ready` at once, and window queries answer from `facts`.
class StandInBackend final : public Backend {
 protected:
  core::CommandResult<void> init_impl() override { return {}; }
  void run_impl(std::function<void()> ready) override { ready(); }
  void quit_impl() override {}
  void create_window_impl(const WindowSpec& spec, MessageHandler on_message) override {
    bridge_script = spec.bridge_script;
    page = std::move(on_message);
  }
  void add_user_script_impl(std::string_view, bool) override {}
  void evaluate_impl(const std::string&) override {}
  bool shows_internal_origin_impl() const override { return true; }
  void close_window_impl() override {}
  std::string_view bridge_post_expression_impl() const override { return "null"; }
  WindowFacts window_facts_impl() const override { return facts; }
  // Any point maps to the current monitor, which is why monitor_from_point at (10, 10) answers
  // with the right-hand monitor.
  std::optional<MonitorInfo> monitor_from_point_impl(double, double) const override {
    return facts.current_monitor;
  }
  void toggle_maximize_impl() override {}

 public:
  std::string bridge_script;
  MessageHandler page;
  WindowFacts facts;
};

// Every answer, in the order given: "resolve VALUE" or "reject VALUE".
class Answers final : public core::ReplyChannel {
 public:
  // Every channel appends to one shared log, each line prefixed with its command name, so answers
  // from several calls keep a single order.
  explicit Answers(std::shared_ptr<std::vector<std::string>> log, std::string name)
      : log_(std::move(log)), name_(std::move(name)) {}
  void resolve(std::string json) override { log_->push_back(name_ + " resolve " + json); }
  void reject(std::string json) override { log_->push_back(name_ + " reject " + json); }

 private:
  std::shared_ptr<std::vector<std::string>> log_;
  std::string name_;
};

// Takes the text between "const token = '" and the next single quote, e.g. "const token = 'abc';"
// gives "abc"; without the marker it returns an empty string, and without a closing quote find
// returns npos and substr takes the rest.
std::string token_of(const std::string& bridge_script) {
  const std::string start = "const token = '";
  const auto at = bridge_script.find(start);
  if (at == std::string::npos) return {};
  const auto from = at + start.size();
  return bridge_script.substr(from, bridge_script.find('\'', from) - from);
}

TEST(HeldCalls, CallsBeforeSetupReturnsAreHeldThenAnsweredInOrder) {
  auto backend = std::make_unique<StandInBackend>();
  StandInBackend& stand_in = *backend;
  std::vector<std::string> handled;
  // The handler records each command it receives and resolves it with "answer of NAME"; the true
  // it returns is taken as handled.
  App app(build_shell_config(), std::move(backend), [&](core::Invocation& call) {
    handled.push_back(call.name);
    call.reply->resolve("\"answer of " + call.name + "\"");
    return true;
  });
  auto log = std::make_shared<std::vector<std::string>>();
  auto send = [&](const std::string& cmd) {
    stand_in.page(
        R"({"cmd":")" + cmd + R"(","args":{},"token":")" + token_of(stand_in.bridge_script) + R"("})",
        std::make_unique<Answers>(log, cmd));
  };

  // The ready event: the window is made, then the set-up hook runs, and the
  // page's first calls come in meanwhile.
  ASSERT_TRUE(app.create_windows());
  ASSERT_TRUE(stand_in.page);
  ASSERT_FALSE(token_of(stand_in.bridge_script).empty());
  send("get_install_state");
  send("plugin:app|version");
  send("get_launcher_session");
  EXPECT_TRUE(handled.empty());
  EXPECT_TRUE(log->empty()) << "nothing is answered before the set-up hook returns";

  app.open_for_commands();
  // plugin:app|version never reaches the handler because the shell answers it itself, yet its
  // reply sits between the other two in the log, so held calls keep their arrival order across
  // both paths.
  EXPECT_EQ(handled, (std::vector<std::string>{"get_install_state", "get_launcher_session"}));
  const std::string version = "\"" + std::string(app.config().package.version) + "\"";
  EXPECT_EQ(*log, (std::vector<std::string>{
                      "get_install_state resolve \"answer of get_install_state\"",
                      "plugin:app|version resolve " + version,
                      "get_launcher_session resolve \"answer of get_launcher_session\"",
                  }));

  // Once open, a call is answered at once.
  send("sign_out");
  EXPECT_EQ(log->back(), "sign_out resolve \"answer of sign_out\"");
}

// The shell's own queries answer in the shapes the page reads.
TEST(ShellReplies, WindowAndWebViewQueries) {
  auto backend = std::make_unique<StandInBackend>();
  StandInBackend& stand_in = *backend;
  // The fields go name, size, position, work-area size, work-area position, scale factor, as the
  // expected JSON below spells out; left has no name and lies at negative x.
  MonitorInfo left{std::nullopt, {1920, 1080}, {-1920, 0}, {1920, 1040}, {-1920, 40}, 1};
  MonitorInfo right{"DP-1 \"main\"", {3840, 2160}, {0, 0}, {3840, 2100}, {0, 0}, 2};
  // Quotes in the title and the monitor name check that the answers escape strings.
  stand_in.facts.title = "Tarq \"Velmora\"";
  stand_in.facts.inner_size = {1180, 720};
  stand_in.facts.outer_position = {-8, 31};
  stand_in.facts.scale_factor = 2;
  stand_in.facts.states[static_cast<std::size_t>(WindowState::maximized)] = true;
  stand_in.facts.current_monitor = right;
  stand_in.facts.monitors = {left, right};
  stand_in.facts.webview_size = {1180, 690};
  // With no handler, only the shell's own queries can succeed.
  App app(build_shell_config(), std::move(backend), nullptr);
  ASSERT_TRUE(app.create_windows());
  app.open_for_commands();
  auto log = std::make_shared<std::vector<std::string>>();
  auto answer = [&](const std::string& cmd, const std::string& args) {
    log->clear();
    stand_in.page(R"({"cmd":")" + cmd + R"(","args":)" + args + R"(,"token":")" +
                      token_of(stand_in.bridge_script) + R"("})",
                  std::make_unique<Answers>(log, cmd));
    // Returns the single answer, or the count when there were none or several, so a lost or
    // doubled reply shows up in the failure.
    return log->size() == 1 ? log->front() : "answered " + std::to_string(log->size()) + " times";
  };
  const std::string right_json =
      R"({"name":"DP-1 \"main\"","size":{"width":3840,"height":2160},"position":{"x":0,"y":0},)"
      R"("workArea":{"size":{"width":3840,"height":2100},"position":{"x":0,"y":0}},"scaleFactor":2})";
  const std::string left_json =
      R"({"name":null,"size":{"width":1920,"height":1080},"position":{"x":-1920,"y":0},)"
      R"("workArea":{"size":{"width":1920,"height":1040},"position":{"x":-1920,"y":40}},"scaleFactor":1})";
  const struct {
    std::string cmd, args, expected;
  } cases[] = {
      {"plugin:window|title", "{}", R"(resolve "Tarq \"Velmora\"")"},
      {"plugin:window|inner_size", R"({"label":"main"})", R"(resolve {"width":1180,"height":720})"},
      {"plugin:window|outer_position", "{}", R"(resolve {"x":-8,"y":31})"},
      {"plugin:window|scale_factor", "{}", "resolve 2"},
      {"plugin:window|is_maximized", "{}", "resolve true"},
      {"plugin:window|is_fullscreen", "{}", "resolve false"},
      {"plugin:window|theme", "{}", "resolve null"},
      {"plugin:window|get_all_windows", "{}", R"(resolve ["main"])"},
      {"plugin:window|current_monitor", "{}", "resolve " + right_json},
      {"plugin:window|primary_monitor", "{}", "resolve null"},
      {"plugin:window|available_monitors", "{}", "resolve [" + left_json + "," + right_json + "]"},
      {"plugin:window|monitor_from_point", R"({"x":10,"y":10})", "resolve " + right_json},
      {"plugin:window|inner_size", R"({"label":"other"})", R"(reject "window not found")"},
      {"plugin:webview|get_all_webviews", "{}", R"(resolve [{"label":"main","windowLabel":"main"}])"},
      {"plugin:webview|webview_size", "{}", R"(resolve {"width":1180,"height":690})"},
      {"plugin:event|listen", R"({"event":"a","handler":9})", "resolve 1"},
      {"plugin:event|listen", R"({"event":"a b","handler":9})", R"(reject "invalid event name")"},
  };
  // Each expected line is prefixed with its command name, matching what Answers logs.
  for (const auto& c : cases) EXPECT_EQ(answer(c.cmd, c.args), c.cmd + " " + c.expected) << c.args;
}

}  // namespace
