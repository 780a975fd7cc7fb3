/*
 * Builds the app's own command rows, each a synchronous body that answers its invocation before it
 * returns. Only the sign-out body captures state, a reference to auth, so auth must outlive the
 * rows. The page openers use only the Context passed at call time.
 */
#include "app/commands.hpp"

#include <vector>

#include "app/sign_out.hpp"
#include "app/web_pages.hpp"
#include "core/command_call.hpp"

namespace launcher::app {

using core::Context;
using core::Invocation;

std::vector<core::CommandRow> commands(account::AuthState& auth) {
  auto sign_out_body = [&auth](const Context& context, Invocation& call) {
    // Sign-out passes its own reply shaper; the page commands use answer's other form.
    core::answer(call, sign_out(context, auth), core::sign_out_reply);
  };
  auto account_page = [](const Context& context, Invocation& call) {
    core::answer(call, open_account_page(context));
  };
  auto discord_page = [](const Context& context, Invocation& call) {
    core::answer(call, open_discord_page(context));
  };
  auto verification_channel = [](const Context& context, Invocation& call) {
    core::answer(call, open_discord_verification_channel(context));
  };
  return {
      {"sign_out", core::CommandKind::sync, sign_out_body},
      {"open_account_page", core::CommandKind::sync, account_page},
      {"open_discord_page", core::CommandKind::sync, discord_page},
      {"open_discord_verification_channel", core::CommandKind::sync, verification_channel},
  };
}

}  // namespace launcher::app
