// The account commands: sign-in, restore, refresh and the verification code.
#include "account/commands.hpp"

#include <vector>

#include "account/account_client.hpp"
#include "account/auth_state.hpp"
#include "account/session_file.hpp"
#include "account/session_rules.hpp"
#include "core/command_call.hpp"
#include "core/utf8.hpp"

namespace launcher::account {

using namespace launcher::core;

CommandResult<LauncherSessionView> login_launcher(const Context& context, AuthState& auth, std::string email,
                                                  std::string password, bool remember_me) {
  platform::FaultScope faults(context.faults);
  // is_blank applies to the e-mail only; a password made of spaces passes this check and is sent.
  if (is_blank(email) || password.empty()) return fail("Enter your email and password to continue.");

  // The e-mail goes out as typed; only the check above trims it.
  auto reply = request_account_session(
      context, json_string_object({{"email", email}, {"password", password}, {"sessionType", "launcher"}}));
  if (!reply) return std::unexpected(reply.error());

  // Level and verification state come from this account fetch, made with the new token; a failure
  // here leaves nothing stored.
  auto account = fetch_account(context, reply->token);
  if (!account) return std::unexpected(account.error());

  LauncherSession session{std::move(reply->email),     std::move(reply->username), std::move(reply->token),
                          known_level(account->level), account->discord_verified,  remember_me};

  // The file is written or cleared before memory is touched, so if this step fails the command
  // fails and the held session stays as it was. Without remember_me, any earlier saved session is
  // emptied.
  auto file = remember_me ? save_launcher_session(context.data_directory, session)
                          : clear_launcher_session(context.data_directory);
  if (!file) return std::unexpected(file.error());

  // The view is taken before the session is moved into the state.
  auto view = session_to_view(session);
  if (auto stored = auth.replace(std::move(session)); !stored) return std::unexpected(stored.error());
  return view;
}

CommandResult<std::optional<LauncherSessionView>> get_launcher_session(const Context& context,
                                                                       AuthState& auth) {
  platform::FaultScope faults(context.faults);
  auto held = auth.view();
  if (!held) return std::unexpected(held.error());
  if (*held) return held;
  // The counter is read before the file: a sign-out that empties the file after the read below
  // raises it, so the store at the end is refused.
  auto sign_outs = auth.sign_outs();
  if (!sign_outs) return std::unexpected(sign_outs.error());

  auto saved = read_saved_session(context.data_directory);
  if (!saved) return std::unexpected(saved.error());
  // No file, or an emptied one, means no saved session and no account call.
  if (!*saved) return std::nullopt;

  // The saved token is checked against the server on every restore; a rejected one fails the
  // command, and the file is left as it is.
  auto account = fetch_account(context, (*saved)->token);
  if (!account) return std::unexpected(account.error());

  auto session = session_from_saved((*saved)->persisted, std::move((*saved)->token), *account);
  if (!session) return std::unexpected(session.error());

  // Whatever is held now is replaced (the one that stores last wins), unless
  // the player signed out meanwhile: then the player stays signed out.
  auto view = session_to_view(*session);
  auto stored = auth.replace_unless_signed_out(*sign_outs, std::move(*session));
  if (!stored) return std::unexpected(stored.error());
  // A sign-out happened after the counter was read, so the command answers none, as if nothing
  // were saved.
  if (!*stored) return std::nullopt;
  return view;
}

CommandResult<LauncherSessionView> refresh_launcher_session(const Context& context, AuthState& auth) {
  platform::FaultScope faults(context.faults);
  auto token = auth.copy_token();
  if (!token) return std::unexpected(token.error());
  if (!*token) return fail("Sign in to your Tarq Velmora account first.");

  // The fetch runs without the lock and the held value may change meanwhile, so the merge gets the
  // token the fetch used together with whatever is held now.
  auto account = fetch_account(context, **token);
  if (!account) return std::unexpected(account.error());

  return auth.with_session(
      [&](AuthState::Value& held) { return merge_refreshed_account(held, **token, *account); });
}

CommandResult<VerificationCodeView> get_discord_verification_code(const Context& context, AuthState& auth) {
  auto token = auth.copy_token();
  if (!token) return std::unexpected(token.error());
  if (!*token) return fail("Sign in to the launcher first.");

  auto body = request_verification_code(context, **token);
  if (!body) return std::unexpected(body.error());

  // A code asked for one session never reaches the page of another.
  auto same = auth.holds_token(**token);
  if (!same) return std::unexpected(same.error());
  if (!*same) return fail("The signed-in account changed. Get a new code.");

  return parse_verification_code(*body);
}

namespace {

std::string optional_session(std::optional<LauncherSessionView> view) {
  return view ? session_view_to_json(*view) : std::string("null");
}

}  // namespace

std::vector<CommandRow> commands(AuthState& auth) {
  // Arguments are read in order, and the command stops at the first one that is not available
  // without calling login_launcher.
  auto login = [&auth](const Context& context, Invocation& call) {
    auto email = string_argument(call, "email");
    if (!email) return;
    auto password = string_argument(call, "password");
    if (!password) return;
    auto remember = bool_argument(call, "rememberMe");
    if (!remember) return;
    answer(call, login_launcher(context, auth, std::move(*email), std::move(*password), *remember),
           session_view_reply);
  };
  auto session = [&auth](const Context& context, Invocation& call) {
    // When there is no session, optional_session answers the JSON text null.
    answer(call, get_launcher_session(context, auth), optional_session);
  };
  auto refresh = [&auth](const Context& context, Invocation& call) {
    answer(call, refresh_launcher_session(context, auth), session_view_reply);
  };
  auto verification_code = [&auth](const Context& context, Invocation& call) {
    answer(call, get_discord_verification_code(context, auth), verification_code_reply);
  };
  // Every row is a task, and each lambda keeps a reference to auth.
  return {
      {"login_launcher", CommandKind::task, login},
      {"get_launcher_session", CommandKind::task, session},
      {"refresh_launcher_session", CommandKind::task, refresh},
      {"get_discord_verification_code", CommandKind::task, verification_code},
  };
}

}  // namespace launcher::account
