#pragma once
// The app's own rows of the command table: sign-out and the three web pages,
// all synchronous; sign-out is bound to `auth`, which outlives it.
#include <vector>

#include "account/auth_state.hpp"
#include "core/invocation.hpp"

namespace launcher::app {

std::vector<core::CommandRow> commands(account::AuthState& auth);

}  // namespace launcher::app
