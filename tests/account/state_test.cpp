/*
 * Checks the account state holder through its public calls. An empty state answers nullopt.
 * replace stores a session that view, copy_token and holds_token then read back, and a sign-out
 * empties it. The count from sign_outs lets replace_unless_signed_out refuse a restore that began
 * before a sign-out ended. After a section throws, each call tried afterwards fails with
 * session_unavailable_text.
 */
#include <gtest/gtest.h>

#include <stdexcept>

#include "account/auth_state.hpp"

using namespace launcher::account;

namespace {
// The first test reads this back as level 12, discordVerified true and remembered false.
LauncherSession sample(std::string token = "tok-1") {
  return LauncherSession{"ann@example.com", "Ann", std::move(token), 12, true, false};
}
}  // namespace

TEST(AccountState, StartsEmptyAndHoldsWhatIsStored) {
  AuthState state;
  EXPECT_EQ(state.view().value(), std::nullopt);
  EXPECT_EQ(state.copy_token().value(), std::nullopt);
  // With nothing stored, holds_token answers false even for the empty string.
  EXPECT_FALSE(state.holds_token("").value());

  ASSERT_TRUE(state.replace(sample()));
  auto view = state.view().value();
  ASSERT_TRUE(view);
  EXPECT_EQ(view->email, "ann@example.com");
  EXPECT_EQ(view->username, "Ann");
  EXPECT_EQ(view->level, 12u);
  EXPECT_TRUE(view->discordVerified);
  EXPECT_FALSE(view->remembered);
  EXPECT_EQ(state.copy_token().value(), "tok-1");
  EXPECT_TRUE(state.holds_token("tok-1").value());
  // Only an exact, case-sensitive match counts: a prefix and an upper-cased copy both answer
  // false.
  EXPECT_FALSE(state.holds_token("tok-").value());
  EXPECT_FALSE(state.holds_token("TOK-1").value());

  ASSERT_TRUE(state.replace(sample("tok-2")));
  EXPECT_EQ(state.copy_token().value(), "tok-2");
  // start_sign_out alone already hides the session from view, and finish_sign_out keeps it hidden.
  ASSERT_TRUE(state.start_sign_out());
  EXPECT_EQ(state.view().value(), std::nullopt);
  ASSERT_TRUE(state.finish_sign_out());
  EXPECT_EQ(state.view().value(), std::nullopt);
}

// While a sign-out empties the saved session, a sign-in that stores its
// session stays (the later to store wins), and a restore that read the file
// before it was emptied stores nothing, whenever it began.
TEST(AccountState, SignOutUnderWayKeepsASignInAndRefusesARestore) {
  AuthState state;
  ASSERT_TRUE(state.replace(sample("tok-old")));
  // Counts taken the way a restore takes one when it starts reading the saved file, before and
  // during the sign-out.
  const auto before = state.sign_outs().value();
  ASSERT_TRUE(state.start_sign_out());
  const auto during = state.sign_outs().value();
  ASSERT_TRUE(state.replace(sample("tok-signed-in")));
  // A count taken during the sign-out is refused, and the sign-in stored just before keeps its
  // token.
  EXPECT_FALSE(state.replace_unless_signed_out(during, sample("tok-restored")).value());
  ASSERT_TRUE(state.finish_sign_out());
  EXPECT_EQ(state.copy_token().value(), "tok-signed-in");

  // After the sign-out has finished, counts from before it and from during it are both refused, so
  // a late restore never overwrites the newer sign-in.
  EXPECT_FALSE(state.replace_unless_signed_out(before, sample("tok-restored")).value());
  EXPECT_FALSE(state.replace_unless_signed_out(during, sample("tok-restored")).value());
  EXPECT_EQ(state.copy_token().value(), "tok-signed-in");
  // A restore that begins after the sign-out stores as before.
  EXPECT_TRUE(state.replace_unless_signed_out(state.sign_outs().value(), sample("tok-restored")).value());
  EXPECT_EQ(state.copy_token().value(), "tok-restored");
}

TEST(AccountState, HolderThatFailsMakesTheStateUnusableForGood) {
  AuthState state;
  ASSERT_TRUE(state.replace(sample()));
  // The exception does not leave with_session: it comes back as a failed result, and the
  // half-changed username is never shown afterwards.
  auto thrown = state.with_session([](AuthState::Value& held) -> launcher::core::CommandResult<int> {
    held->username = "half-changed";
    throw std::runtime_error("boom");
  });
  ASSERT_FALSE(thrown);
  EXPECT_EQ(thrown.error().message, "The launcher account session is unavailable.");
  EXPECT_TRUE(state.unusable());

  // Every kind of section now answers the same text and changes nothing.
  EXPECT_EQ(state.view().error().message, session_unavailable_text);
  EXPECT_EQ(state.copy_token().error().message, session_unavailable_text);
  EXPECT_EQ(state.holds_token("tok-1").error().message, session_unavailable_text);
  EXPECT_EQ(state.replace(sample("tok-2")).error().message, session_unavailable_text);
  EXPECT_EQ(state.start_sign_out().error().message, session_unavailable_text);
  bool ran = false;
  // A section handed to an unusable state is never called, so ran stays false.
  auto section = state.with_session([&](AuthState::Value&) -> launcher::core::CommandResult<void> {
    ran = true;
    return {};
  });
  EXPECT_FALSE(section);
  EXPECT_FALSE(ran);
}

TEST(AccountState, ViewCopiesTheShownFieldsAndLevelZeroIsAbsent) {
  auto view = session_to_view(sample("secret-token"));
  EXPECT_EQ(view.email, "ann@example.com");
  // known_level maps 0 and nullopt to nullopt and passes any other level through, as 7 shows.
  EXPECT_EQ(known_level(0), std::nullopt);
  EXPECT_EQ(known_level(7), 7u);
  EXPECT_EQ(known_level(std::nullopt), std::nullopt);
}
