/*
 * Tests the session rules without any server or file. session_from_saved confirms a saved record
 * against the server's account answer. merge_refreshed_account applies a refresh answer to the
 * held state, and only when the tokens match. parse_verification_code checks a code reply before
 * it is shown. Each case builds its AccountResponse with the account helper below, so every field
 * is set explicitly, absent ones included.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "account/session_rules.hpp"

using namespace launcher::account;
using launcher::core::AccountResponse;
using launcher::core::PersistedLauncherSession;

namespace {

// The saved email is mixed case, so variants that differ only in case or spacing can be checked
// against it.
const PersistedLauncherSession saved{"Ann@Example.com", "SavedAnn", "00"};

// Builds an AccountResponse with all four fields set, so a case can leave the email, name or level
// absent.
AccountResponse account(std::optional<std::string> email, std::optional<std::string> username,
                        std::optional<std::uint32_t> level, bool verified) {
  AccountResponse a;
  a.email = std::move(email);
  a.username = std::move(username);
  a.level = level;
  a.discord_verified = verified;
  return a;
}

}  // namespace

// Each variant is absent, empty, lowercased, or padded with a trailing or leading space. All are
// refused with the same text, so the comparison neither trims nor folds case.
TEST(AccountSessionFromSaved, ConfirmsTheEmailByteForByte) {
  const char* unconfirmed = "The saved account could not be confirmed. Sign in again.";
  for (std::optional<std::string> email :
       {std::optional<std::string>{}, std::optional<std::string>{"ann@example.com"},
        std::optional<std::string>{"Ann@Example.com "}, std::optional<std::string>{" Ann@Example.com"},
        std::optional<std::string>{""}}) {
    auto result = session_from_saved(saved, "tok", account(email, "New", 3, true));
    ASSERT_FALSE(result) << email.value_or("<none>");
    EXPECT_EQ(result.error().message, unconfirmed);
  }
}

TEST(AccountSessionFromSaved, MergesTheAccountAnswer) {
  // A full answer supplies the name, level and verified flag. The token comes from the argument,
  // and the session is marked remembered because it came from the saved file.
  auto full = session_from_saved(saved, "tok", account("Ann@Example.com", "NewAnn", 9, true));
  ASSERT_TRUE(full);
  EXPECT_EQ(full->email, "Ann@Example.com");
  EXPECT_EQ(full->username, "NewAnn");
  EXPECT_EQ(full->token, "tok");
  EXPECT_EQ(full->level, 9u);
  EXPECT_TRUE(full->discordVerified);
  EXPECT_TRUE(full->remembered);

  // A missing name falls back to the saved one. Level 0 becomes no level at all here, unlike a
  // refresh, which keeps the held level.
  auto sparse = session_from_saved(saved, "tok", account("Ann@Example.com", std::nullopt, 0, false));
  ASSERT_TRUE(sparse);
  EXPECT_EQ(sparse->username, "SavedAnn");
  EXPECT_EQ(sparse->level, std::nullopt);
  EXPECT_FALSE(sparse->discordVerified);
  EXPECT_TRUE(sparse->remembered);
}

TEST(AccountRefreshMerge, UpdatesOnlyNameLevelAndDiscordOfTheSameSession) {
  // The held session has level 12 and is not verified or remembered. The remembered flag must
  // survive every merge.
  AuthState::Value held = LauncherSession{"ann@example.com", "Ann", "tok", 12, false, false};

  // Level 0 and a missing name keep what is known; the answer's e-mail is ignored.
  auto view = merge_refreshed_account(held, "tok", account("other@example.com", std::nullopt, 0, true));
  ASSERT_TRUE(view);
  EXPECT_EQ(view->email, "ann@example.com");
  EXPECT_EQ(view->username, "Ann");
  EXPECT_EQ(view->level, 12u);
  EXPECT_TRUE(view->discordVerified);
  EXPECT_FALSE(view->remembered);

  view = merge_refreshed_account(held, "tok", account(std::nullopt, std::nullopt, std::nullopt, true));
  ASSERT_TRUE(view);
  EXPECT_EQ(view->level, 12u);
  EXPECT_TRUE(view->discordVerified);

  // The merge writes into held itself as well as returning the view, as the checks on held->token
  // and held->username show.
  view = merge_refreshed_account(held, "tok", account(std::nullopt, "Annie", 13, false));
  ASSERT_TRUE(view);
  EXPECT_EQ(view->username, "Annie");
  EXPECT_EQ(view->level, 13u);
  EXPECT_FALSE(view->discordVerified);
  EXPECT_EQ(held->token, "tok");
  EXPECT_EQ(held->username, "Annie");

  // Another token, or none held: refused, nothing changes.
  const char* changed = "The launcher account changed during refresh.";
  // A copy taken before the refused merges, so the checks can prove nothing was written.
  auto before = *held;
  for (const char* token : {"tok2", "to", "TOK", ""}) {
    auto other = merge_refreshed_account(held, token, account(std::nullopt, "Mallory", 99, true));
    ASSERT_FALSE(other);
    EXPECT_EQ(other.error().message, changed);
  }
  EXPECT_EQ(held->username, before.username);
  EXPECT_EQ(held->level, before.level);
  // A default Value holds no session. A merge into it is refused, and it stays empty.
  AuthState::Value none;
  auto empty = merge_refreshed_account(none, "tok", account(std::nullopt, "Mallory", 99, true));
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error().message, changed);
  EXPECT_FALSE(none);
}

TEST(AccountVerificationCodeReply, ChecksUnverifiedAnswersAndPassesVerifiedOnes) {
  const std::string incomplete = "The verification code response was incomplete. Please try again.";
  const std::string unreadable = "Could not read the verification code. Please try again.";
  struct Case {
    const char* body;
    std::optional<std::string> error;  // none: accepted
  };
  // Accepted replies have an 8-character code and an expiry from 1 to 600; verified may be absent,
  // and the array form [verified, code, expiry] also passes. Out-of-range, missing or null expiry,
  // a wrong code length, lowercase, I, O, 0, 1, a symbol, a non-ASCII letter or an empty code
  // count as incomplete. Malformed JSON, wrong value types, negative or fractional expiry,
  // duplicate keys and a two-item array count as unreadable.
  const Case cases[] = {
      {R"({"verified":false,"code":"ABCD2345","expiresIn":600})", std::nullopt},
      {R"({"verified":false,"code":"ZZZZ9999","expiresIn":1})", std::nullopt},
      {R"({"code":"HJKLMNPQ","expiresIn":30})", std::nullopt},
      {R"([false,"RSTUVWXY",30])", std::nullopt},
      {R"({"verified":false,"code":"ABCD2345","expiresIn":601})", incomplete},
      {R"({"verified":false,"code":"ABCD2345","expiresIn":0})", incomplete},
      {R"({"verified":false,"code":"ABCD2345"})", incomplete},
      {R"({"verified":false,"code":"ABCD2345","expiresIn":null})", incomplete},
      {R"({"verified":false,"expiresIn":60})", incomplete},
      {R"({"verified":false,"code":"ABCD234","expiresIn":60})", incomplete},
      {R"({"verified":false,"code":"ABCD23456","expiresIn":60})", incomplete},
      {R"({"verified":false,"code":"ABCd2345","expiresIn":60})", incomplete},
      {R"({"verified":false,"code":"ABCI2345","expiresIn":60})", incomplete},
      {R"({"verified":false,"code":"ABCO2345","expiresIn":60})", incomplete},
      {R"({"verified":false,"code":"ABC02345","expiresIn":60})", incomplete},
      {R"({"verified":false,"code":"ABC12345","expiresIn":60})", incomplete},
      {R"({"verified":false,"code":"ABC-2345","expiresIn":60})", incomplete},
      {"{\"verified\":false,\"code\":\"ABC\\u00c92345\",\"expiresIn\":60}", incomplete},
      {R"({"verified":false,"code":"","expiresIn":60})", incomplete},
      {R"({})", incomplete},
      {"{} x", unreadable},
      {"", unreadable},
      {R"({"verified":null})", unreadable},
      {R"({"verified":"true"})", unreadable},
      {R"({"verified":false,"code":"ABCD2345","expiresIn":1.5})", unreadable},
      {R"({"verified":false,"code":"ABCD2345","expiresIn":-1})", unreadable},
      {R"({"verified":false,"code":"ABCD2345","expiresIn":"600"})", unreadable},
      {R"({"verified":false,"code":12345678,"expiresIn":60})", unreadable},
      {R"({"verified":false,"verified":false,"code":"ABCD2345","expiresIn":60})", unreadable},
      {R"([false,"ABCD2345"])", unreadable},
  };
  for (const Case& c : cases) {
    auto result = parse_verification_code(c.body);
    if (c.error) {
      ASSERT_FALSE(result) << c.body;
      EXPECT_EQ(result.error().message, *c.error) << c.body;
    } else {
      // The error message is streamed only when the assertion fails, so it is read only when the
      // result holds an error.
      ASSERT_TRUE(result) << c.body << ": " << result.error().message;
      EXPECT_FALSE(result->verified);
      EXPECT_EQ(result->code->size(), 8u);
    }
  }

  // One accepted reply is checked field by field, because the loop only checks the flag and the
  // code length.
  auto accepted = parse_verification_code(R"({"verified":false,"code":"ABCD2345","expiresIn":600})");
  ASSERT_TRUE(accepted);
  EXPECT_EQ(accepted->code, "ABCD2345");
  EXPECT_EQ(accepted->expiresIn, 600u);

  // Verified answers are handed on unchecked.
  auto bare = parse_verification_code(R"({"verified":true})");
  ASSERT_TRUE(bare);
  EXPECT_TRUE(bare->verified);
  EXPECT_EQ(bare->code, std::nullopt);
  EXPECT_EQ(bare->expiresIn, std::nullopt);
  // A verified reply skips every check, so a one-letter code and an expiry of 99999 pass through
  // unchanged.
  auto odd = parse_verification_code(R"({"verified":true,"code":"x","expiresIn":99999})");
  ASSERT_TRUE(odd);
  EXPECT_TRUE(odd->verified);
  EXPECT_EQ(odd->code, "x");
  EXPECT_EQ(odd->expiresIn, 99999u);
}
