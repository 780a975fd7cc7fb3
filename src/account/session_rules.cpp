/*
 * Pure checks that turn parsed server replies into session state, with no network or file work. A
 * saved session is accepted only when the reply's e-mail equals the saved one. A refresh changes
 * the held session only while it still carries the token the request was sent with. A
 * verification-code body is parsed, then checked for shape before the page sees it.
 */
#include "account/session_rules.hpp"

namespace launcher::account {

using namespace launcher::core;

CommandResult<LauncherSession> session_from_saved(const PersistedLauncherSession& saved, std::string token,
                                                  const AccountResponse& account) {
  // A reply without an e-mail fails like a mismatch; the comparison is exact, so a difference in
  // letter case also fails.
  if (!account.email || *account.email != saved.email)
    return fail("The saved account could not be confirmed. Sign in again.");
  // The reply's user name is used when present, otherwise the saved one; the token is moved in.
  return LauncherSession{saved.email,
                         account.username ? *account.username : saved.username,
                         std::move(token),
                         known_level(account.level),
                         account.discord_verified,
                         true};
}

CommandResult<LauncherSessionView> merge_refreshed_account(AuthState::Value& held, std::string_view token,
                                                           const AccountResponse& account) {
  // An empty slot or a different token means the held session changed while the request was out,
  // so the reply is not applied.
  if (!held || held->token != token) return fail("The launcher account changed during refresh.");
  held->discordVerified = account.discord_verified;
  // Only a level that known_level recognizes overwrites the held one.
  if (auto level = known_level(account.level)) held->level = level;
  if (account.username) held->username = *account.username;
  return session_to_view(*held);
}

namespace {

bool in_code_alphabet(char c) {
  return (c >= 'A' && c <= 'Z' && c != 'I' && c != 'O') || (c >= '2' && c <= '9');
}

}  // namespace

CommandResult<VerificationCodeView> parse_verification_code(std::string_view body) {
  auto reply = verification_code_response_from_json(body);
  if (!reply) return fail("Could not read the verification code. Please try again.");
  // A verified reply is passed through unchecked; its code and expiry may be absent.
  if (reply->verified) return VerificationCodeView{true, reply->code, reply->expiresIn};

  // An unverified reply needs an 8-character code and an expiry from 1 to 600; expiresIn 0 or 601,
  // or a 7-character code, fails.
  bool valid = reply->code && reply->code->size() == 8 && reply->expiresIn && *reply->expiresIn >= 1 &&
               *reply->expiresIn <= 600;
  // Each character must be in the alphabet, so "ABCD1234" fails on the 1.
  if (valid)
    for (char c : *reply->code) valid = valid && in_code_alphabet(c);
  if (!valid) return fail("The verification code response was incomplete. Please try again.");
  return VerificationCodeView{false, reply->code, reply->expiresIn};
}

}  // namespace launcher::account
