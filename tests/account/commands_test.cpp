#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "account/commands.hpp"
#include "account/session_file.hpp"
#include "app/dispatch.hpp"
#include "core/address_check.hpp"
#include "core/task_runtime.hpp"
#include "support/account_fixture.hpp"
#include "support/host_side.hpp"
#include "support/reply_recorder.hpp"

using namespace launcher::account;
using namespace launcher::testing;
using launcher::core::LauncherSessionView;
namespace fs = std::filesystem;

namespace {

const char* unconfirmed = "The saved account could not be confirmed. Sign in again.";
const char* enter_text = "Enter your email and password to continue.";

class AccountCommands : public AccountTest {
 protected:
  void SetUp() override {
    server.add_account({.email = "ann@example.com", .password = "pw", .username = "Ann", .level = 12});
    server.add_account({.email = "bo@example.com",
                        .password = "pw2",
                        .username = "Bo",
                        .level = 0,
                        .discord_verified = true});
  }

  auto login(std::string email, std::string password, bool remember) {
    return login_launcher(context, auth, std::move(email), std::move(password), remember);
  }
  auto restore() { return get_launcher_session(context, auth); }
  std::optional<std::string> held_token() { return auth.copy_token().value(); }

  // Runs a command through the dispatcher, as the page would.
  Outcome dispatch(const std::string& name, const std::string& args_json = "{}") {
    ReplyRecorder recorder;
    launcher::core::Invocation invocation{name, launcher::core::parse_json(args_json).value(),
                                          recorder.channel()};
    TestCommands commands(auth);
    launcher::core::TaskRuntime runtime;
    launcher::core::Context with_runtime = context;
    with_runtime.runtime = &runtime;
    EXPECT_TRUE(launcher::app::dispatch_command(commands.table, invocation, with_runtime));
    auto outcome = recorder.wait();
    EXPECT_TRUE(outcome);
    return outcome.value_or(Outcome{false, "no answer"});
  }
};

}  // namespace

TEST_F(AccountCommands, SignInChecksOnlyForBlankInput) {
  struct Case {
    std::string email, password;
  };
  const Case refused[] = {
      {"", "pw"}, {"   ", "pw"}, {"\t\n\xe3\x80\x80", "pw"}, {"ann@example.com", ""}, {"", ""}};
  for (const Case& c : refused) {
    auto result = login(c.email, c.password, true);
    ASSERT_FALSE(result) << c.email;
    EXPECT_EQ(result.error().message, enter_text);
  }
  EXPECT_EQ(server.requests().size(), 0u);

  // Spaces around the e-mail and a password of one space go out unchanged.
  server.add_account({.email = " cy@example.com ", .password = " ", .username = "Cy"});
  auto spaced = login(" cy@example.com ", " ", false);
  ASSERT_TRUE(spaced) << spaced.error().message;
  EXPECT_EQ(spaced->email, " cy@example.com ");
  EXPECT_EQ(server.requests()[0].body,
            R"({"email":" cy@example.com ","password":" ","sessionType":"launcher"})");
}

TEST_F(AccountCommands, SignInBuildsTheSessionFromBothAnswers) {
  // The account check's own name and e-mail are not used at sign-in.
  server.update_account("ann@example.com", [](FakeAccount& a) {
    a.answer_email_as = "other@example.com";
    a.answer_username = false;
  });
  auto ann = login("ann@example.com", "pw", false);
  ASSERT_TRUE(ann) << ann.error().message;
  EXPECT_EQ(ann->email, "ann@example.com");
  EXPECT_EQ(ann->username, "Ann");
  EXPECT_EQ(ann->level, 12u);
  EXPECT_FALSE(ann->discordVerified);
  EXPECT_FALSE(ann->remembered);
  EXPECT_EQ(server.count(Exchange::session), 1u);
  EXPECT_EQ(server.count(Exchange::account), 1u);
  auto ann_token = held_token();

  // A second sign-in replaces the first; level 0 is no level.
  auto bo = dispatch("login_launcher", R"({"email":"bo@example.com","password":"pw2","rememberMe":true})");
  ASSERT_TRUE(bo.ok) << bo.json;
  EXPECT_EQ(
      bo.json,
      R"({"email":"bo@example.com","username":"Bo","discordVerified":true,"level":null,"remembered":true})");
  EXPECT_NE(held_token(), ann_token);
}

TEST_F(AccountCommands, SignInFailuresKeepTheHeldSessionAndTheFile) {
  ASSERT_TRUE(login("ann@example.com", "pw", true));
  auto token = held_token();
  auto file = read_file(session_file());

  struct Case {
    const char* name;
    std::function<void()> arrange;
    std::string email, password;
    std::string error;
  };
  const Case cases[] = {
      {"wrong password", [] {}, "bo@example.com", "nope", std::string(session_expired_text)},
      {"unknown account", [] {}, "zed@example.com", "pw", std::string(session_expired_text)},
      {"server's own text",
       [&] { server.script(Exchange::session, ScriptedReply::error(403, "Account banned")); },
       "bo@example.com", "pw2", "Account banned"},
      {"account check fails", [&] { server.script(Exchange::account, ScriptedReply::json(500, "")); },
       "bo@example.com", "pw2", "The Tarq Velmora account server returned 500 Internal Server Error."},
      {"account check unreadable",
       [&] { server.script(Exchange::account, ScriptedReply::json(200, R"({"level":1})")); },
       "bo@example.com", "pw2", "The Tarq Velmora account server returned an invalid account response."},
  };
  for (bool remember : {true, false}) {
    for (const Case& c : cases) {
      c.arrange();
      auto result = login(c.email, c.password, remember);
      ASSERT_FALSE(result) << c.name;
      EXPECT_EQ(result.error().message, c.error) << c.name;
      EXPECT_EQ(held_token(), token) << c.name;
      EXPECT_EQ(read_file(session_file()), file) << c.name;
      server.clear_scripts();
    }
  }
}

// Redirects of the account server pass the address check at every hop; a
// refused target or a sixth redirect is a send failure of the sign-in.
TEST_F(AccountCommands, SignInRedirectsRefusedOrPastTheLimit) {
  ASSERT_TRUE(login("ann@example.com", "pw", true));
  auto token = held_token();
  auto file = read_file(session_file());
  const std::string path(FakeAccountServer::session_path);

  TestServer hops;
  hops.serve("POST", "/to-http" + path, ServerResponse::redirect(307, "http://example.com" + path));
  hops.serve(
      "POST", "/to-credentials" + path,
      ServerResponse::redirect(307, "http://user:secret@127.0.0.1:" + std::to_string(hops.port()) + path));
  // Each answer sends the sign-in back to itself.
  hops.serve("POST", "/loop" + path, ServerResponse::redirect(307, "/loop" + path));
  struct Case {
    const char* base;
    std::string error;
  };
  const std::string reach = "Could not reach the Tarq Velmora account server: ";
  const Case cases[] = {
      {"/to-http", reach + std::string(launcher::core::kHttpsRequiredText)},
      {"/to-credentials", reach + std::string(launcher::core::kCredentialsText)},
      {"/loop", reach + "Number of redirects hit maximum amount"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.base);
    hops.clear_requests();
    context.endpoints.account_server = hops.url(c.base);
    auto result = login("bo@example.com", "pw2", true);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message, c.error);
    EXPECT_EQ(held_token(), token);
    EXPECT_EQ(read_file(session_file()), file);
    // Every hop but the refused one was asked; the loop's sixth target never.
    EXPECT_EQ(hops.request_count(), std::string_view(c.base) == "/loop" ? 6u : 1u);
  }
}

TEST_F(AccountCommands, SignInThatCannotSaveKeepsTheHeldSession) {
  ASSERT_TRUE(login("ann@example.com", "pw", false));
  auto token = held_token();
  write_file(home.data_dir(), "in the way");
  auto result = login("bo@example.com", "pw2", true);
  ASSERT_FALSE(result);
  EXPECT_TRUE(result.error().message.starts_with("Could not create the launcher data directory: "))
      << result.error().message;
  EXPECT_EQ(held_token(), token);
  EXPECT_EQ(read_file(home.data_dir()), "in the way");
}

TEST_F(AccountCommands, RememberMeDecidesWhatTheNextStartFinds) {
  home.clear_data_home();
  ASSERT_TRUE(login("ann@example.com", "pw", false));
  EXPECT_TRUE(home.data_home_clear()) << "nothing is created without remember-me";

  ASSERT_TRUE(login("ann@example.com", "pw", true));
#ifndef _WIN32
  EXPECT_EQ(std::filesystem::status(session_file()).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
#endif
  auto saved = read_file(session_file());
  EXPECT_EQ(saved.find(*held_token()), std::string::npos);

  {
    AuthState next_start;
    auto restored = get_launcher_session(context, next_start);
    ASSERT_TRUE(restored) << restored.error().message;
    ASSERT_TRUE(*restored);
    EXPECT_EQ((*restored)->email, "ann@example.com");
    EXPECT_TRUE((*restored)->remembered);
    EXPECT_EQ(next_start.copy_token().value(), held_token());
  }

  // Signing in without remember-me forgets the saved one.
  ASSERT_TRUE(login("bo@example.com", "pw2", false));
  EXPECT_EQ(fs::file_size(session_file()), 0u);
  AuthState next_start;
  auto nothing = get_launcher_session(context, next_start);
  ASSERT_TRUE(nothing);
  EXPECT_EQ(*nothing, std::nullopt);
}

#ifndef _WIN32
// A damaged key file: the session saved under the old key no longer unlocks,
// and the next remembered sign-in makes a new key and is found at the next start.
// (Windows keeps no key file of its own: the user's DPAPI key.)
TEST_F(AccountCommands, RememberedSignInAfterADamagedKeyFile) {
  ASSERT_TRUE(login("ann@example.com", "pw", true));
  const fs::path key = home.home() / ".config" / "com.tarqvelmora.launcher" / "data-protection.key";
  ASSERT_EQ(fs::file_size(key), 32u);
  write_file(key, "damaged");
  {
    AuthState next_start;
    auto restored = get_launcher_session(context, next_start);
    ASSERT_FALSE(restored);
    EXPECT_EQ(restored.error().message, "Windows could not unlock the saved launcher session.");
  }
  auto signed_in = login("ann@example.com", "pw", true);
  ASSERT_TRUE(signed_in) << signed_in.error().message;
  EXPECT_EQ(fs::file_size(key), 32u);
  AuthState next_start;
  auto restored = get_launcher_session(context, next_start);
  ASSERT_TRUE(restored) << restored.error().message;
  ASSERT_TRUE(*restored);
  EXPECT_EQ((*restored)->email, "ann@example.com");
}
#endif

TEST_F(AccountCommands, RestoreAnswersAHeldSessionWithoutFileOrServer) {
  ASSERT_TRUE(login("ann@example.com", "pw", false));
  write_file(session_file(), "garbage");
  server.revoke_all_tokens();
  auto requests = server.requests().size();
  auto held = dispatch("get_launcher_session");
  ASSERT_TRUE(held.ok) << held.json;
  EXPECT_EQ(
      held.json,
      R"({"email":"ann@example.com","username":"Ann","discordVerified":false,"level":12,"remembered":false})");
  EXPECT_EQ(server.requests().size(), requests);
}

TEST_F(AccountCommands, RestoreWithoutASavedSessionAnswersNull) {
  for (const char* content : {static_cast<const char*>(nullptr), ""}) {
    if (content) write_file(session_file(), content);
    auto outcome = dispatch("get_launcher_session");
    ASSERT_TRUE(outcome.ok) << outcome.json;
    EXPECT_EQ(outcome.json, "null");
  }
  EXPECT_EQ(server.requests().size(), 0u);
  EXPECT_EQ(auth.view().value(), std::nullopt);
}

// A data directory path through a file: the session file cannot exist, so
// there is no saved session, as when it is missing.
TEST_F(AccountCommands, RestoreBelowAFileInTheDataDirectoryPathAnswersNull) {
  const fs::path data_dir = session_file().parent_path();
  std::vector<fs::path> files = {data_dir};
#ifndef _WIN32
  // Roaming AppData itself is the system's folder, never a file.
  files.push_back(data_dir.parent_path());
#endif
  for (const fs::path& file : files) {
    SCOPED_TRACE(file.string());
    home.clear_data_home();
    write_file(file, "not a folder");
    auto outcome = dispatch("get_launcher_session");
    ASSERT_TRUE(outcome.ok) << outcome.json;
    EXPECT_EQ(outcome.json, "null");
    EXPECT_EQ(read_file(file), "not a folder");
  }
  EXPECT_EQ(server.requests().size(), 0u);
}

TEST_F(AccountCommands, RestoreConfirmsTheSavedAccount) {
  auto save_for = [&](const std::string& email, const std::string& username) {
    std::string token = server.issue_token("ann@example.com");
    LauncherSession saved{email, username, token, std::nullopt, false, false};
    EXPECT_TRUE(save_launcher_session(context.data_directory, saved));
    return token;
  };
  struct Case {
    const char* name;
    std::string saved_email;
    std::function<void(FakeAccount&)> change;
    std::optional<std::string> error;
    std::string username;
    std::optional<std::uint32_t> level;
  };
  const Case cases[] = {
      {"same account", "ann@example.com", [](FakeAccount&) {}, std::nullopt, "Ann", 12},
      {"letter case differs", "Ann@example.com", [](FakeAccount&) {}, unconfirmed, "", {}},
      {"space differs", "ann@example.com ", [](FakeAccount&) {}, unconfirmed, "", {}},
      {"no e-mail in the answer",
       "ann@example.com",
       [](FakeAccount& a) { a.answer_email = false; },
       unconfirmed,
       "",
       {}},
      {"no name in the answer", "ann@example.com", [](FakeAccount& a) { a.answer_username = false; },
       std::nullopt, "SavedName", 12},
      {"level 0", "ann@example.com", [](FakeAccount& a) { a.level = 0; }, std::nullopt, "Ann", std::nullopt},
      {"no level", "ann@example.com", [](FakeAccount& a) { a.level.reset(); }, std::nullopt, "Ann",
       std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AuthState fresh;
    server.update_account("ann@example.com", [&](FakeAccount& a) {
      a = FakeAccount{.email = "ann@example.com", .password = "pw", .username = "Ann", .level = 12};
      c.change(a);
    });
    std::string token = save_for(c.saved_email, "SavedName");
    auto file = read_file(session_file());
    auto restored = get_launcher_session(context, fresh);
    if (c.error) {
      ASSERT_FALSE(restored);
      EXPECT_EQ(restored.error().message, *c.error);
      EXPECT_EQ(fresh.view().value(), std::nullopt);
    } else {
      ASSERT_TRUE(restored) << restored.error().message;
      ASSERT_TRUE(*restored);
      EXPECT_EQ((*restored)->email, c.saved_email);
      EXPECT_EQ((*restored)->username, c.username);
      EXPECT_EQ((*restored)->level, c.level);
      EXPECT_TRUE((*restored)->remembered);
      EXPECT_EQ(fresh.copy_token().value(), token);
    }
    EXPECT_EQ(read_file(session_file()), file) << "a restore never writes the file";
  }
}

TEST_F(AccountCommands, RestoreFailuresLeaveFileAndStateAlone) {
  std::string token = server.issue_token("ann@example.com");
  ASSERT_TRUE(
      save_launcher_session(context.data_directory, {"ann@example.com", "Ann", token, 12, false, true}));
  auto good = read_file(session_file());
  struct Case {
    const char* name;
    std::string content;
    std::function<void()> arrange;
    std::string error;
  };
  const Case cases[] = {
      {"whitespace", "  ", [] {}, "The saved launcher session is invalid. Sign in again."},
      {"damaged", good.substr(0, good.size() - 3), [] {},
       "The saved launcher session is invalid. Sign in again."},
      {"token no longer accepted", good, [&] { server.revoke_token(token); },
       std::string(session_expired_text)},
      {"server down", good,
       [&] { context.endpoints.account_server = "http://127.0.0.1:" + std::to_string(unused_port()); },
       "Could not check Discord verification: "},
  };
  for (const Case& c : cases) {
    write_file(session_file(), c.content);
    c.arrange();
    auto restored = restore();
    ASSERT_FALSE(restored) << c.name;
    if (c.error.ends_with(": ")) {
      EXPECT_TRUE(restored.error().message.starts_with(c.error)) << restored.error().message;
    } else {
      EXPECT_EQ(restored.error().message, c.error) << c.name;
    }
    EXPECT_EQ(read_file(session_file()), c.content) << c.name;
    EXPECT_EQ(auth.view().value(), std::nullopt) << c.name;
  }
}

TEST_F(AccountCommands, RestoreOfAnotherUsersSessionLeavesFileAndStateAlone) {
  std::string token = server.issue_token("ann@example.com");
  std::string why;
  auto protected_token = another_users_protected_text(context.data_directory, token, why);
  if (!protected_token) GTEST_SKIP() << why;
  const std::string foreign =
      R"({"email":"ann@example.com","username":"Ann","protectedToken":")" + *protected_token + R"("})";
  write_file(session_file(), foreign);
  auto restored = restore();
  ASSERT_FALSE(restored);
  EXPECT_EQ(restored.error().message, "Windows could not unlock the saved launcher session.");
  EXPECT_EQ(read_file(session_file()), foreign);
  EXPECT_EQ(auth.view().value(), std::nullopt);
}

TEST_F(AccountCommands, RefreshUpdatesNameLevelAndDiscordOnly) {
  auto refreshed = refresh_launcher_session(context, auth);
  ASSERT_FALSE(refreshed);
  EXPECT_EQ(refreshed.error().message, "Sign in to your Tarq Velmora account first.");
  EXPECT_EQ(server.requests().size(), 0u);

  ASSERT_TRUE(login("ann@example.com", "pw", true));
  auto file = read_file(session_file());
  auto token = held_token();
  server.update_account("ann@example.com", [](FakeAccount& a) {
    a.discord_verified = true;
    a.level = 0;
    a.username = "Annie";
    a.answer_email_as = "changed@example.com";
  });
  auto outcome = dispatch("refresh_launcher_session");
  ASSERT_TRUE(outcome.ok) << outcome.json;
  EXPECT_EQ(
      outcome.json,
      R"({"email":"ann@example.com","username":"Annie","discordVerified":true,"level":12,"remembered":true})");

  server.update_account("ann@example.com", [](FakeAccount& a) {
    a.level.reset();
    a.answer_username = false;
  });
  auto again = refresh_launcher_session(context, auth);
  ASSERT_TRUE(again);
  EXPECT_EQ(again->username, "Annie");
  EXPECT_EQ(again->level, 12u);
  EXPECT_TRUE(again->discordVerified);

  server.update_account("ann@example.com", [](FakeAccount& a) {
    a.level = 13;
    a.discord_verified = false;
  });
  again = refresh_launcher_session(context, auth);
  ASSERT_TRUE(again);
  EXPECT_EQ(again->level, 13u);
  EXPECT_FALSE(again->discordVerified);
  EXPECT_EQ(held_token(), token);
  EXPECT_EQ(read_file(session_file()), file) << "a refresh touches no file";

  // The server no longer accepts the token: the native side keeps the session.
  server.revoke_all_tokens();
  auto expired = refresh_launcher_session(context, auth);
  ASSERT_FALSE(expired);
  EXPECT_EQ(expired.error().message, session_expired_text);
  EXPECT_EQ(held_token(), token);
  EXPECT_EQ(auth.view().value()->username, "Annie");
}

TEST_F(AccountCommands, VerificationCode) {
  auto none = dispatch("get_discord_verification_code");
  EXPECT_FALSE(none.ok);
  EXPECT_EQ(none.json, R"("Sign in to the launcher first.")");

  ASSERT_TRUE(login("ann@example.com", "pw", false));
  auto code = dispatch("get_discord_verification_code");
  ASSERT_TRUE(code.ok) << code.json;
  EXPECT_EQ(code.json, R"({"verified":false,"code":"ABCD2345","expiresIn":600})");

  struct Case {
    const char* name;
    ScriptedReply reply;
    std::optional<std::string> error;
  };
  const Case cases[] = {
      {"expired", ScriptedReply::error(401, "Could not authenticate with user token"),
       std::string(session_expired_text)},
      {"bad code", ScriptedReply::json(200, R"({"code":"ABCD234O","expiresIn":60})"),
       "The verification code response was incomplete. Please try again."},
      {"trailing letter", ScriptedReply::json(200, "{}x"),
       "Could not read the verification code. Please try again."},
      {"cut short", ScriptedReply::cut_short(),
       "Could not read the verification response. Please try again."},
      {"verified", ScriptedReply::json(200, R"({"verified":true,"code":"x","expiresIn":99999})"),
       std::nullopt},
  };
  for (const Case& c : cases) {
    server.script(Exchange::verification_code, c.reply);
    auto result = get_discord_verification_code(context, auth);
    if (c.error) {
      ASSERT_FALSE(result) << c.name;
      EXPECT_EQ(result.error().message, *c.error) << c.name;
    } else {
      ASSERT_TRUE(result) << c.name << ": " << result.error().message;
      EXPECT_TRUE(result->verified);
      EXPECT_EQ(result->code, "x");
      EXPECT_EQ(result->expiresIn, 99999u);
    }
    EXPECT_TRUE(held_token()) << c.name;
  }

  server.update_account("ann@example.com", [](FakeAccount& a) { a.discord_verified = true; });
  auto verified = dispatch("get_discord_verification_code");
  ASSERT_TRUE(verified.ok) << verified.json;
  EXPECT_EQ(verified.json, R"({"verified":true,"code":null,"expiresIn":null})");
}

TEST_F(AccountCommands, UnusableStateAnswersEveryCommandTheSame) {
  ASSERT_TRUE(login("ann@example.com", "pw", true));
  auto file = read_file(session_file());
  auto requests = server.requests().size();
  auto poisoned = auth.with_session([](AuthState::Value&) -> launcher::core::CommandResult<void> {
    throw std::logic_error("holder failed");
  });
  ASSERT_FALSE(poisoned);

  const std::string unavailable = R"("The launcher account session is unavailable.")";
  for (const char* command :
       {"get_launcher_session", "refresh_launcher_session", "get_discord_verification_code"}) {
    auto outcome = dispatch(command);
    EXPECT_FALSE(outcome.ok) << command;
    EXPECT_EQ(outcome.json, unavailable) << command;
  }
  EXPECT_EQ(server.requests().size(), requests);

  // A sign-in has done its server and file work before it reaches the lock.
  auto signin =
      dispatch("login_launcher", R"({"email":"bo@example.com","password":"pw2","rememberMe":false})");
  EXPECT_FALSE(signin.ok);
  EXPECT_EQ(signin.json, unavailable);
  EXPECT_EQ(fs::file_size(session_file()), 0u);
  EXPECT_NE(file, "");
}

TEST_F(AccountCommands, NoReplyEventOrLogLineCarriesTheToken) {
  const std::string token = "tok-SECRET-7f3a9c";
  server.set_next_token("ann@example.com", token);
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  std::vector<Outcome> outcomes;
  outcomes.push_back(
      dispatch("login_launcher", R"({"email":"ann@example.com","password":"pw","rememberMe":true})"));
  outcomes.push_back(dispatch("get_launcher_session"));
  outcomes.push_back(dispatch("refresh_launcher_session"));
  outcomes.push_back(dispatch("get_discord_verification_code"));
  {
    AuthState next_start;
    auto restored = get_launcher_session(context, next_start);
    ASSERT_TRUE(restored && *restored);
    EXPECT_EQ(next_start.copy_token().value(), token);
  }
  server.script(Exchange::account, ScriptedReply::error(401, "Could not authenticate"));
  outcomes.push_back(dispatch("refresh_launcher_session"));
  std::string out = ::testing::internal::GetCapturedStdout();
  std::string err = ::testing::internal::GetCapturedStderr();

  ASSERT_EQ(held_token(), token);
  for (const auto& outcome : outcomes) {
    EXPECT_EQ(outcome.json.find("SECRET"), std::string::npos) << outcome.json;
  }
  EXPECT_FALSE(outcomes.back().ok);
  EXPECT_EQ(out.find("SECRET"), std::string::npos);
  EXPECT_EQ(err.find("SECRET"), std::string::npos);
  for (const auto& event : sink->events()) EXPECT_EQ(event.find("SECRET"), std::string::npos);
  EXPECT_EQ(read_file(session_file()).find("SECRET"), std::string::npos);
}
