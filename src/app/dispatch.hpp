#pragma once
// The launcher commands' one table and the dispatcher over it.
#include <span>
#include <vector>

#include "account/auth_state.hpp"
#include "core/context.hpp"
#include "core/invocation.hpp"
#include "release/commands.hpp"

namespace launcher::app {

// The thirteen launcher commands: the app's own rows (sign-out, the web
// pages), then the account's and the release's, bound to `auth` and
// `release`, which outlive the table and every call it starts.
std::vector<core::CommandRow> command_table(account::AuthState& auth, release::ReleaseState& release);

// Answers a call of one of the table's commands: a sync row before this
// returns, a task row on the Context's runtime. Returns false, leaving the
// invocation untouched, for any other name; the caller then rejects it with
// command_not_found_text. Never blocks on a task.
bool dispatch_command(std::span<const core::CommandRow> table, core::Invocation& invocation,
                      const core::Context& context);

}  // namespace launcher::app
