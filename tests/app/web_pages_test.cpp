#include <chrono>
#include <filesystem>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "account/auth_state.hpp"
#include "app/dispatch.hpp"
#include "config/app_config.hpp"
#include "platform/process.hpp"
#include "support/reply_recorder.hpp"
#include "support/run_driver.hpp"
#include "support/temp_home.hpp"
#include "support/test_context.hpp"
#include "support/wait.hpp"

namespace fs = std::filesystem;
using namespace launcher;
using namespace launcher::testing;

namespace {

struct PageCommand {
  const char* name;
  std::string address;
  const char* failure;
};

std::vector<PageCommand> page_commands() {
  return {
      {"open_account_page", config::account_page_address(), "Could not open the Tarq Velmora account page: "},
      {"open_discord_page", std::string(config::community_invite()),
       "Could not open the Tarq Velmora Discord: "},
      {"open_discord_verification_channel", std::string(config::verification_invite()),
       "Could not open the Tarq Velmora verification channel: "},
  };
}

// Only the folders a test names are searched: no real xdg-open is found.
class WebPagesTest : public TempHomeTest {
 protected:
  void SetUp() override {
    fs::create_directories(own_);
    fs::create_directories(bin_);
    fs::create_directories(calls_);
  }

#ifdef _WIN32
  // rundll32.exe, the system's URL handler, played by the args recorder
  // (tests/windows/args_recorder.cpp), which each dispatch names a record file.
  void install_fake_handler() {
    fs::copy_file(launcher::testing::driver_file("args-recorder"), bin_ / "rundll32.exe");
  }

  // The record of one call with `address`: the recorder's current folder
  // (the launcher's), then the handler's arguments.
  std::string expected_call(const std::string& address) const {
    std::string text;
    const auto folder = fs::current_path().u8string();
    for (const std::string& field :
         {std::string(folder.begin(), folder.end()), std::string("url.dll,FileProtocolHandler"), address})
      text += std::to_string(field.size()) + ":" + field + "\n";
    return text + "end\n";
  }
#else
  // A stand-in for the system's URL handler that records each call.
  void install_fake_handler() {
    write_file(bin_ / "xdg-open",
               "#!/bin/sh\n"
               "calls='" +
                   calls_.string() +
                   "'\n"
                   "printf '%s\\n' \"$#\" \"$@\" > \"$calls/call.$$.tmp\"\n"
                   "mv \"$calls/call.$$.tmp\" \"$calls/call.$$\"\n");
    fs::permissions(bin_ / "xdg-open", fs::perms::owner_all);
  }

  std::string expected_call(const std::string& address) const { return "1\n" + address + "\n"; }
#endif

  // The recorded calls, once `count` of them have arrived.
  std::vector<std::string> calls(size_t count) {
    std::vector<std::string> found;
    launcher::testing::wait_until([&] {
      found.clear();
      for (const auto& e : fs::directory_iterator(calls_)) {
        // Either stand-in writes under a passing name first.
        if (e.path().extension() != ".tmp" && e.path().extension() != ".part")
          found.push_back(read_file(e.path()));
      }
      return found.size() >= count;
    });
    return found;
  }

  Outcome dispatch(const char* name) {
    ReplyRecorder recorder;
    core::JsonValue no_arguments;
    no_arguments.kind = core::JsonKind::Object;
    core::Invocation invocation{name, std::move(no_arguments), recorder.channel()};
    core::Context context = test_context();
    context.programs = platform::ProgramLookup{{own_}, search_path_};
#ifdef _WIN32
    ScopedEnv record("LAUNCHER_TEST_RECORD", (calls_ / ("call." + std::to_string(dispatched_++))).string());
#endif
    EXPECT_TRUE(app::dispatch_command(TestCommands(auth_).table, invocation, context));
    // Synchronous commands have answered before dispatch returns.
    auto outcome = recorder.peek();
    EXPECT_TRUE(outcome.has_value()) << name;
    return outcome.value_or(Outcome{});
  }

  fs::path own_ = temp_home.root() / "launcher";
  fs::path bin_ = temp_home.root() / "bin";
  fs::path calls_ = temp_home.root() / "calls";
  std::string search_path_;  // the lookup's PATH
  int dispatched_ = 0;
  account::AuthState auth_;
};

}  // namespace

TEST_F(WebPagesTest, EachCommandStartsTheUrlHandlerWithItsAddress) {
  install_fake_handler();
#ifdef _WIN32
  search_path_ = bin_.string();  // the system folders hold the real rundll32.exe
#else
  search_path_ = bin_.string() + ":/usr/bin:/bin";
#endif
  for (const auto& command : page_commands()) {
    SCOPED_TRACE(command.name);
    fs::remove_all(calls_);
    fs::create_directories(calls_);
    for (int i = 0; i < 2; ++i) {  // every call starts a new handler
      Outcome outcome = dispatch(command.name);
      EXPECT_TRUE(outcome.ok);
      EXPECT_EQ(outcome.json, "null");
    }
    auto recorded = calls(2);
    ASSERT_EQ(recorded.size(), 2u);
    for (const auto& call : recorded) EXPECT_EQ(call, expected_call(command.address));
  }
}

TEST_F(WebPagesTest, HandlerThatCannotStartGivesTheFailureText) {
  struct Case {
    const char* what;
    bool install, executable;
    std::string cause;
  };
#ifdef _WIN32
  // Windows has no execute permission: a handler that is no program fails to start.
  const Case cases[] = {
      {"no handler", false, false, os_cause("", 2)},              // ERROR_FILE_NOT_FOUND
      {"handler not a program", true, false, os_cause("", 193)},  // ERROR_BAD_EXE_FORMAT
  };
#else
  const Case cases[] = {
      {"no handler", false, false, "No such file or directory (os error 2)"},
      {"handler not executable", true, false, "Permission denied (os error 13)"},
  };
#endif
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(bin_);
    fs::create_directories(bin_);
    if (c.install) {
#ifdef _WIN32
      write_file(bin_ / "rundll32.exe", "not a program");
#else
      install_fake_handler();
      fs::permissions(bin_ / "xdg-open", fs::perms::owner_read | fs::perms::owner_write);
#endif
    }
    search_path_ = bin_.string();
    for (const auto& command : page_commands()) {
      Outcome outcome = dispatch(command.name);
      EXPECT_FALSE(outcome.ok);
      EXPECT_EQ(outcome.json, "\"" + std::string(command.failure) + c.cause + "\"");
    }
  }
  EXPECT_TRUE(calls(0).empty());
}
