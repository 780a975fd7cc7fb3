// A player's account path across launcher starts: each start is its own
// command-driver process with a fresh AuthState, over the same home.
#include <gtest/gtest.h>

#include <string>

#include "support/account_fixture.hpp"
#include "support/run_driver.hpp"

using namespace launcher::testing;

namespace {

// Runs one launcher start with the given calls and gives back its output.
std::string start(const FakeAccountServer& server,
                  const std::vector<std::pair<std::string, std::string>>& calls) {
  std::vector<std::string> arguments;
  for (const auto& [name, args] : calls) {
    arguments.push_back(name);
    arguments.push_back(args);
  }
  return run_driver("command-driver", arguments, {{"LAUNCHER_TEST_ACCOUNT_SERVER", server.base()}}).output;
}

class AccountDriver : public AccountTest {};

}  // namespace

TEST_F(AccountDriver, SignInRestoreRefreshAndCodeAcrossStarts) {
  server.add_account({.email = "ann@example.com", .password = "pw", .username = "Ann", .level = 12});

  EXPECT_EQ(
      start(server, {{"get_launcher_session", "{}"},
                     {"login_launcher", R"({"email":"ann@example.com","password":"pw","rememberMe":true})"}}),
      "ok null\n"
      R"(ok {"email":"ann@example.com","username":"Ann","discordVerified":false,"level":12,"remembered":true})"
      "\n");

  server.update_account("ann@example.com", [](FakeAccount& a) { a.username = "Annie"; });
  EXPECT_EQ(
      start(server, {{"refresh_launcher_session", "{}"},
                     {"get_launcher_session", "{}"},
                     {"get_discord_verification_code", "{}"}}),
      "err Sign in to your Tarq Velmora account first.\n"
      R"(ok {"email":"ann@example.com","username":"Annie","discordVerified":false,"level":12,"remembered":true})"
      "\n"
      R"(ok {"verified":false,"code":"ABCD2345","expiresIn":600})"
      "\n");

  server.update_account("ann@example.com", [](FakeAccount& a) {
    a.discord_verified = true;
    a.level = 13;
  });
  EXPECT_EQ(
      start(server, {{"get_launcher_session", "{}"},
                     {"refresh_launcher_session", "{}"},
                     {"get_discord_verification_code", "{}"}}),
      R"(ok {"email":"ann@example.com","username":"Annie","discordVerified":true,"level":13,"remembered":true})"
      "\n"
      R"(ok {"email":"ann@example.com","username":"Annie","discordVerified":true,"level":13,"remembered":true})"
      "\n"
      R"(ok {"verified":true,"code":null,"expiresIn":null})"
      "\n");

  // The file still holds the name it was saved with.
  EXPECT_NE(read_file(session_file()).find(R"("username":"Ann")"), std::string::npos);

  // A sign-in without remember-me: the next start finds nobody.
  start(server, {{"login_launcher", R"({"email":"ann@example.com","password":"pw","rememberMe":false})"}});
  EXPECT_EQ(start(server, {{"get_launcher_session", "{}"}}), "ok null\n");

  // A token the server no longer accepts.
  start(server, {{"login_launcher", R"({"email":"ann@example.com","password":"pw","rememberMe":true})"}});
  server.revoke_all_tokens();
  EXPECT_EQ(start(server, {{"get_launcher_session", "{}"}}),
            "err SESSION_EXPIRED: Sign in to the launcher again. Your account and installed game "
            "are still here.\n");
}
