// Commands that meet while one of them waits for the account server.
#include <gtest/gtest.h>

#include <future>
#include <string>

#include "account/commands.hpp"
#include "account/session_file.hpp"
#include "app/sign_out.hpp"
#include "support/account_fixture.hpp"

using namespace launcher::account;
using namespace launcher::testing;

namespace {

// Each test starts with two accounts on the fake server, Ann at level 12 and Bo at level 3, so the
// surviving email, name or level shows which of two racing commands won.
class AccountRace : public AccountTest {
 protected:
  void SetUp() override {
    server.add_account({.email = "ann@example.com", .password = "pw", .username = "Ann", .level = 12});
    server.add_account({.email = "bo@example.com", .password = "pw2", .username = "Bo", .level = 3});
  }

  auto login(std::string email, std::string password, bool remember = false) {
    return login_launcher(context, auth, std::move(email), std::move(password), remember);
  }
  bool sign_out() { return launcher::app::sign_out(context, auth).has_value(); }
  // Yields the email of the session the auth state holds, or nullopt when nobody is signed in.
  std::optional<std::string> held_email() {
    auto view = auth.view().value();
    return view ? std::optional(view->email) : std::nullopt;
  }

  // Starts `command` on its own thread and waits until its request of
  // `exchange` is held at the server.
  template <class Command>
  auto start_held(Exchange exchange, Command command) {
    // The hold is registered before the command starts. Otherwise the request could reach the
    // server and be answered before anything holds it.
    auto hold = server.hold_next(exchange);
    // std::launch::async forces a separate thread, so the test thread can sign in or out while the
    // command's request waits at the server.
    auto future = std::async(std::launch::async, std::move(command));
    // Once the request has arrived, whatever the test does next happens strictly during the wait.
    // EXPECT is used rather than ASSERT because ASSERT macros only compile in functions that
    // return void.
    EXPECT_TRUE(hold->wait_arrived());
    return std::pair{hold, std::move(future)};
  }
};

}  // namespace

// A sign-out lands while the refresh waits. The late answer must be refused with the
// changed-account text, and it must not bring the signed-out session back.
TEST_F(AccountRace, SignOutDuringARefresh) {
  ASSERT_TRUE(login("ann@example.com", "pw"));
  auto [hold, refresh] =
      start_held(Exchange::account, [&] { return refresh_launcher_session(context, auth); });
  ASSERT_TRUE(sign_out());
  hold->release();
  auto result = refresh.get();
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message, "The launcher account changed during refresh.");
  EXPECT_EQ(auth.view().value(), std::nullopt);
}

// Ann's name is changed to Stale on the server before the refresh starts. If the late answer were
// merged into Bo's session, the view would show Stale instead of Bo.
TEST_F(AccountRace, SignInOfAnotherAccountDuringARefresh) {
  ASSERT_TRUE(login("ann@example.com", "pw"));
  server.update_account("ann@example.com", [](FakeAccount& a) { a.username = "Stale"; });
  auto [hold, refresh] =
      start_held(Exchange::account, [&] { return refresh_launcher_session(context, auth); });
  ASSERT_TRUE(login("bo@example.com", "pw2"));
  hold->release();
  auto result = refresh.get();
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message, "The launcher account changed during refresh.");
  auto view = auth.view().value();
  ASSERT_TRUE(view);
  EXPECT_EQ(view->email, "bo@example.com");
  EXPECT_EQ(view->username, "Bo");
}

// Both refreshes carry the same session, so neither is refused. The held one is answered last and
// its level, 25, is what stays. The second, unheld refresh sees 30 in between.
TEST_F(AccountRace, OverlappingRefreshesEachMergeTheirOwnAnswer) {
  ASSERT_TRUE(login("ann@example.com", "pw"));
  server.update_account("ann@example.com", [](FakeAccount& a) { a.level = 20; });
  auto [hold, first] = start_held(Exchange::account, [&] { return refresh_launcher_session(context, auth); });
  server.update_account("ann@example.com", [](FakeAccount& a) { a.level = 30; });
  auto second = refresh_launcher_session(context, auth);
  ASSERT_TRUE(second);
  EXPECT_EQ(second->level, 30u);
  // The held reply is built when released, so give it a level of its own.
  server.update_account("ann@example.com", [](FakeAccount& a) { a.level = 25; });
  hold->release();
  auto late = first.get();
  ASSERT_TRUE(late) << late.error().message;
  EXPECT_EQ(late->level, 25u);
  EXPECT_EQ(auth.view().value()->level, 25u);
}

TEST_F(AccountRace, SignOutDuringAVerificationCodeRequest) {
  ASSERT_TRUE(login("ann@example.com", "pw"));
  auto [hold, code] =
      start_held(Exchange::verification_code, [&] { return get_discord_verification_code(context, auth); });
  // Signing out while the code request waits makes the reply fail with its own changed-account
  // text. The signed-out state stays as it is.
  ASSERT_TRUE(sign_out());
  hold->release();
  auto result = code.get();
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message, "The signed-in account changed. Get a new code.");
  EXPECT_EQ(auth.view().value(), std::nullopt);

  // The server's verdict comes first: an expired session says so even then.
  ASSERT_TRUE(login("ann@example.com", "pw"));
  server.script(Exchange::verification_code,
                ScriptedReply::error(401, "Could not authenticate with user token"));
  auto [hold2, expired] =
      start_held(Exchange::verification_code, [&] { return get_discord_verification_code(context, auth); });
  // The scripted 401 outranks the account change, so the expired text is returned. Bo, who signed
  // in meanwhile, stays signed in.
  ASSERT_TRUE(login("bo@example.com", "pw2"));
  hold2->release();
  auto verdict = expired.get();
  ASSERT_FALSE(verdict);
  EXPECT_EQ(verdict.error().message, session_expired_text);
  EXPECT_EQ(held_email(), "bo@example.com");
}

TEST_F(AccountRace, RestoreThatFinishesAfterASignInWins) {
  // The server issues a real token for Ann, and it is saved as a remembered session at level 12,
  // so the held restore has something valid to confirm.
  std::string token = server.issue_token("ann@example.com");
  ASSERT_TRUE(
      save_launcher_session(context.data_directory, {"ann@example.com", "Ann", token, 12, false, true}));
  // A restore that reads the saved session and then waits on the server for the account.
  auto [hold, restore] = start_held(Exchange::account, [&] { return get_launcher_session(context, auth); });
  ASSERT_TRUE(login("bo@example.com", "pw2"));
  EXPECT_EQ(held_email(), "bo@example.com");
  hold->release();
  auto restored = restore.get();
  ASSERT_TRUE(restored) << restored.error().message;
  ASSERT_TRUE(*restored);
  EXPECT_EQ((*restored)->email, "ann@example.com");
  // Here the restore finishes after Bo's sign-in and replaces it: Ann's email and token are held,
  // which is the rule that the later command to finish stays.
  EXPECT_EQ(held_email(), "ann@example.com");
  EXPECT_EQ(auth.copy_token().value(), token);
}

TEST_F(AccountRace, RestoreThatFinishesAfterASignOutLeavesThePlayerSignedOut) {
  std::string token = server.issue_token("ann@example.com");
  ASSERT_TRUE(
      save_launcher_session(context.data_directory, {"ann@example.com", "Ann", token, 12, false, true}));
  auto [hold, restore] = start_held(Exchange::account, [&] { return get_launcher_session(context, auth); });
  // A sign-out during the restore wins instead. The restore reports success with no session rather
  // than an error.
  ASSERT_TRUE(sign_out());
  hold->release();
  auto restored = restore.get();
  ASSERT_TRUE(restored) << restored.error().message;
  EXPECT_EQ(*restored, std::nullopt);
  EXPECT_EQ(held_email(), std::nullopt);
  // A second restore also finds nothing, so the late restore did not put the saved session back on
  // disk or in memory.
  auto again = get_launcher_session(context, auth);
  ASSERT_TRUE(again) << again.error().message;
  EXPECT_EQ(*again, std::nullopt);

  // A restore that begins after the sign-out restores as before.
  ASSERT_TRUE(
      save_launcher_session(context.data_directory, {"ann@example.com", "Ann", token, 12, false, true}));
  // After re-saving, a restore that starts later works again. The refusal applies only to a
  // restore that a sign-out overtook.
  auto later = get_launcher_session(context, auth);
  ASSERT_TRUE(later) << later.error().message;
  ASSERT_TRUE(*later);
  EXPECT_EQ(held_email(), "ann@example.com");
}

// Ann's sign-in waits at the server while Bo's completes. Releasing Ann's sign-in then replaces
// Bo's, because the sign-in that finishes last is the one kept.
TEST_F(AccountRace, TwoSignInsAtOnceTheLaterToFinishStays) {
  auto [hold, first] = start_held(Exchange::account, [&] { return login("ann@example.com", "pw"); });
  ASSERT_TRUE(login("bo@example.com", "pw2"));
  EXPECT_EQ(held_email(), "bo@example.com");
  hold->release();
  ASSERT_TRUE(first.get());
  EXPECT_EQ(held_email(), "ann@example.com");
}
