#include "app/commands.hpp"

#include <array>

#include "app/sign_out.hpp"
#include "app/web_pages.hpp"
#include "lib/command_call.hpp"

namespace launcher::app {

namespace {

using core::Context;
using core::Invocation;

void sign_out_body(const Context& context, Invocation& call) {
  auto* auth = core::managed_state<account::AuthState>(context, call, "authState");
  if (!auth) return;
  core::answer(call, sign_out(context, *auth), core::sign_out_reply);
}

void account_page_body(const Context& context, Invocation& call) {
  core::answer(call, open_account_page(context));
}

void discord_page_body(const Context& context, Invocation& call) {
  core::answer(call, open_discord_page(context));
}

void verification_channel_body(const Context& context, Invocation& call) {
  core::answer(call, open_discord_verification_channel(context));
}

constexpr std::array rows{
    core::CommandRow{"sign_out", core::CommandKind::sync, sign_out_body},
    core::CommandRow{"open_account_page", core::CommandKind::sync, account_page_body},
    core::CommandRow{"open_discord_page", core::CommandKind::sync, discord_page_body},
    core::CommandRow{"open_discord_verification_channel", core::CommandKind::sync,
                     verification_channel_body},
};

}  // namespace

std::span<const core::CommandRow> commands() { return rows; }

}  // namespace launcher::app
