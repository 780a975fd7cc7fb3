// The account commands: sign-in, restore, refresh and the verification code.
#include "lib/commands.hpp"

#include "account/account_client.hpp"
#include "account/auth_state.hpp"
#include "account/session_file.hpp"
#include "account/session_rules.hpp"
#include "account/utf8.hpp"

namespace launcher::account {

using namespace launcher::core;

CommandResult<LauncherSessionView> login_launcher(const AppHandle& app, AuthState& auth,
                                                  std::string email, std::string password,
                                                  bool remember_me) {
  if (is_blank(email) || password.empty())
    return fail("Enter your email and password to continue.");

  // The e-mail goes out as typed; only the check above trims it.
  auto reply = request_account_session(
      json_string_object({{"email", email}, {"password", password}, {"sessionType", "launcher"}}));
  if (!reply) return std::unexpected(reply.error());

  auto account = fetch_account(reply->token);
  if (!account) return std::unexpected(account.error());

  LauncherSession session{std::move(reply->email), std::move(reply->username),
                          std::move(reply->token), known_level(account->level),
                          account->discord_verified, remember_me};

  auto file = remember_me ? save_launcher_session(app, session) : clear_launcher_session(app);
  if (!file) return std::unexpected(file.error());

  auto view = session_to_view(session);
  if (auto stored = auth.replace(std::move(session)); !stored)
    return std::unexpected(stored.error());
  return view;
}

CommandResult<std::optional<LauncherSessionView>> get_launcher_session(const AppHandle& app,
                                                                       AuthState& auth) {
  auto held = auth.view();
  if (!held) return std::unexpected(held.error());
  if (*held) return held;

  auto saved = read_saved_session(app);
  if (!saved) return std::unexpected(saved.error());
  if (!*saved) return std::nullopt;

  auto account = fetch_account((*saved)->token);
  if (!account) return std::unexpected(account.error());

  auto session = session_from_saved((*saved)->persisted, std::move((*saved)->token), *account);
  if (!session) return std::unexpected(session.error());

  // Whatever is held now is replaced: the one that stores last wins.
  auto view = session_to_view(*session);
  if (auto stored = auth.replace(std::move(*session)); !stored)
    return std::unexpected(stored.error());
  return view;
}

CommandResult<LauncherSessionView> refresh_launcher_session(AuthState& auth) {
  auto token = auth.copy_token();
  if (!token) return std::unexpected(token.error());
  if (!*token) return fail("Sign in to your Tarq Velmora account first.");

  auto account = fetch_account(**token);
  if (!account) return std::unexpected(account.error());

  return auth.with_session([&](AuthState::Value& held) {
    return merge_refreshed_account(held, **token, *account);
  });
}

CommandResult<VerificationCodeView> get_discord_verification_code(AuthState& auth) {
  auto token = auth.copy_token();
  if (!token) return std::unexpected(token.error());
  if (!*token) return fail("Sign in to the launcher first.");

  auto body = request_verification_code(**token);
  if (!body) return std::unexpected(body.error());

  // A code asked for one session never reaches the page of another.
  auto same = auth.holds_token(**token);
  if (!same) return std::unexpected(same.error());
  if (!*same) return fail("The signed-in account changed. Get a new code.");

  return parse_verification_code(*body);
}

}  // namespace launcher::account
