/*
 * Feeds named calls with JSON arguments to app::dispatch_command over a test command table and
 * checks how each is answered. The fixture builds every Context on a temporary home and the
 * fixture's task runtime. call() parses the arguments, dispatches, waits on a ReplyRecorder and
 * requires exactly one answer. The tests cover names the table does not take, argument errors
 * reported before any body runs, commands answered on the calling thread, and two tasks answered
 * separately.
 */
#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "account/auth_state.hpp"
#include "app/dispatch.hpp"
#include "core/json_value.hpp"
#include "core/task_runtime.hpp"
#include "platform/process.hpp"
#include "support/reply_recorder.hpp"
#include "support/temp_home.hpp"
#include "support/test_context.hpp"

namespace {

using namespace launcher;
using launcher::testing::Outcome;
using launcher::testing::ReplyRecorder;

class Dispatch : public ::testing::Test {
 protected:
  // A temporary home, and a program lookup in an empty folder only, so that
  // the commands' bodies touch no real files and open no real browser.
  core::Context context() {
    core::Context made = launcher::testing::test_context();
    made.programs = platform::ProgramLookup{{home_.root()}, ""};
    // Tasks the commands start run on runtime_, which lives as long as the fixture.
    made.runtime = &runtime_;
    return made;
  }

  // Dispatches one call; nullopt when the dispatcher did not take it.
  std::optional<Outcome> call(const std::string& name, const std::string& args) {
    auto parsed = core::parse_json(args);
    EXPECT_TRUE(parsed.has_value()) << args;
    ReplyRecorder recorder;
    core::Invocation inv{name, std::move(*parsed), recorder.channel()};
    // A false return means the table did not take the name, so the recorder is never waited on.
    if (!app::dispatch_command(commands_.table, inv, context())) return std::nullopt;
    // wait may come back empty, and that is reported as a command that never answered.
    auto outcome = recorder.wait();
    EXPECT_TRUE(outcome.has_value()) << name << " never answered";
    // A second reply to the same call would raise answers() above 1 and fail here.
    EXPECT_EQ(recorder.answers(), 1) << name;
    return outcome;
  }

  launcher::testing::TempHome home_;
  account::AuthState auth_;
  // commands_ is built from auth_, so auth_ must be declared above it to be constructed first.
  launcher::testing::TestCommands commands_{auth_};
  // Declared last, runtime_ is destroyed first, before commands_, auth_ and home_.
  core::TaskRuntime runtime_;
};

TEST_F(Dispatch, NamesOutsideTheThirteenAreNotHandled) {
  // Matching is exact: a case change, a trailing space, a missing or extra letter and a
  // plugin-style name all fall through.
  for (const char* name : {"Sign_out", "SIGN_OUT", "sign_out ", "", "sign_ou", "get_install_stat",
                           "open_discord_pagex", "plugin:event|listen"}) {
    ReplyRecorder recorder;
    core::Invocation inv{name, {}, recorder.channel()};
    EXPECT_FALSE(app::dispatch_command(commands_.table, inv, context())) << name;
    // A call that is not taken keeps its reply channel in inv, so the caller can still answer it.
    EXPECT_NE(inv.reply, nullptr) << "a call that is not handled stays with the caller";
    EXPECT_FALSE(recorder.peek().has_value());
  }
  // The name goes into the text verbatim, so a trailing space gives two spaces before "not found".
  EXPECT_EQ(core::command_not_found_text("sign_out "), "Command sign_out  not found");
}

TEST_F(Dispatch, BadArgumentsAreRefusedBeforeTheBodyRuns) {
  struct Case {
    const char* name;
    const char* args;
    const char* text;
  };
  // Each text names the key and the command, then the cause: a missing required key, or the JSON
  // type found against the one expected.
  const Case cases[] = {
      {"install_release", "{}",
       "invalid args `manifestUrl` for command `install_release`: command install_release "
       "missing required key manifestUrl"},
      {"check_for_updates", R"({"manifestUrl":null})",
       "invalid args `manifestUrl` for command `check_for_updates`: invalid type: null, expected "
       "a string"},
      {"login_launcher", R"({"email":"a@b.c","password":"pw","rememberMe":"yes"})",
       "invalid args `rememberMe` for command `login_launcher`: invalid type: string \"yes\", "
       "expected a boolean"},
      {"login_launcher", R"({"password":"pw","rememberMe":true})",
       "invalid args `email` for command `login_launcher`: command login_launcher missing "
       "required key email"},
      {"launch_game", R"({"language":5})",
       "invalid args `language` for command `launch_game`: invalid type: integer `5`, expected a "
       "string"},
  };
  for (const auto& c : cases) {
    auto outcome = call(c.name, c.args);
    ASSERT_TRUE(outcome.has_value()) << c.name;
    EXPECT_FALSE(outcome->ok) << c.name;
    auto text = core::parse_json(outcome->json);
    // A rejection carries no object wrapper: the whole reply parses as one JSON string.
    ASSERT_TRUE(text && text->is_string()) << "a rejection is a bare JSON string: " << outcome->json;
    EXPECT_EQ(text->text, c.text);
  }
}

TEST_F(Dispatch, SynchronousCommandsAnswerBeforeDispatchReturns) {
  for (const char* name :
       {"open_account_page", "open_discord_page", "open_discord_verification_channel", "sign_out"}) {
    ReplyRecorder recorder;
    // Extra keys the commands do not read do not stop dispatch.
    core::Invocation inv{name, *core::parse_json(R"({"extra":[1,2],"other":"x"})"), recorder.channel()};
    ASSERT_TRUE(app::dispatch_command(commands_.table, inv, context())) << name;
    // peek runs right after dispatch returns, without waiting, so an answer here shows the body
    // ran before the return.
    EXPECT_TRUE(recorder.peek().has_value()) << name << " must run on the calling thread";
    EXPECT_EQ(recorder.answers(), 1);
  }
}

TEST_F(Dispatch, ConcurrentTasksEachGetTheirOwnAnswer) {
  ReplyRecorder first, second;
  // Two calls to the same command, each with its own recorder, are dispatched back to back. Each
  // recorder must get exactly one answer of its own.
  core::Invocation a{"get_install_state", *core::parse_json("{}"), first.channel()};
  core::Invocation b{"get_install_state", *core::parse_json("{}"), second.channel()};
  ASSERT_TRUE(app::dispatch_command(commands_.table, a, context()));
  ASSERT_TRUE(app::dispatch_command(commands_.table, b, context()));
  EXPECT_TRUE(first.wait().has_value());
  EXPECT_TRUE(second.wait().has_value());
  EXPECT_EQ(first.answers(), 1);
  EXPECT_EQ(second.answers(), 1);
}

}  // namespace
