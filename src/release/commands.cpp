// The release commands' rows: each reads its arguments and answers its call.
#include "release/commands.hpp"

#include <array>

#include "lib/command_call.hpp"

namespace launcher::release {

using namespace launcher::core;

namespace {

void install_state_body(const Context& context, Invocation& call) {
  answer(call, get_install_state(context), install_state_reply);
}

void install_body(const Context& context, Invocation& call) {
  auto* state = managed_state<ReleaseState>(context, call, "releaseState");
  if (!state) return;
  auto url = string_argument(call, "manifestUrl");
  if (!url) return;
  answer(call, install_release(context, *state, std::move(*url)));
}

void update_check_body(const Context& context, Invocation& call) {
  auto url = string_argument(call, "manifestUrl");
  if (!url) return;
  answer(call, check_for_updates(context, std::move(*url)), update_check_reply);
}

void launch_body(const Context& context, Invocation& call) {
  auto* auth = managed_state<account::AuthState>(context, call, "authState");
  if (!auth) return;
  auto language = string_argument(call, "language");
  if (!language) return;
  answer(call, launch_game(context, *auth, std::move(*language)));
}

void install_folder_body(const Context& context, Invocation& call) {
  answer(call, open_install_directory(context));
}

constexpr std::array rows{
    CommandRow{"get_install_state", CommandKind::task, install_state_body},
    CommandRow{"install_release", CommandKind::task, install_body},
    CommandRow{"check_for_updates", CommandKind::task, update_check_body},
    CommandRow{"launch_game", CommandKind::task, launch_body},
    CommandRow{"open_install_directory", CommandKind::task, install_folder_body},
};

}  // namespace

std::span<const CommandRow> commands() { return rows; }

}  // namespace launcher::release
