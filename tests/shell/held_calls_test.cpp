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

class StandInBackend final : public Backend {
 protected:
  std::expected<void, std::string> init_impl() override { return {}; }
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
  WindowFacts window_facts_impl() const override { return {}; }
  std::optional<MonitorInfo> monitor_from_point_impl(double, double) const override { return std::nullopt; }
  void toggle_maximize_impl() override {}

 public:
  std::string bridge_script;
  MessageHandler page;
};

// Every answer, in the order given: "resolve VALUE" or "reject VALUE".
class Answers final : public core::ReplyChannel {
 public:
  explicit Answers(std::shared_ptr<std::vector<std::string>> log, std::string name)
      : log_(std::move(log)), name_(std::move(name)) {}
  void resolve(std::string json) override { log_->push_back(name_ + " resolve " + json); }
  void reject(std::string json) override { log_->push_back(name_ + " reject " + json); }

 private:
  std::shared_ptr<std::vector<std::string>> log_;
  std::string name_;
};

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
  App app(build_shell_config(), std::move(backend), [&](core::Invocation& call) {
    handled.push_back(call.name);
    call.reply->resolve("\"answer of " + call.name + "\"");
    return true;
  });
  auto log = std::make_shared<std::vector<std::string>>();
  auto send = [&](const std::string& cmd) {
    stand_in.page(R"({"cmd":")" + cmd + R"(","args":{},"token":")" + token_of(stand_in.bridge_script) +
                      R"("})",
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

}  // namespace
