// The release commands' rows: each reads its arguments and answers its call.
#include "release/commands.hpp"

#include <vector>

#include "core/command_call.hpp"
#include "release/install_state.hpp"
#include "release/launch.hpp"
#include "release/open_folder.hpp"
#include "release/update_check.hpp"

namespace launcher::release {

using namespace launcher::core;

// The install row holds the ReleaseState and the launch row holds the AuthState by reference. Both
// objects must outlive the returned rows, because each call reaches them through these captures.
std::vector<CommandRow> commands(ReleaseState& state, account::AuthState& auth) {
  auto install_state = [](const Context& context, Invocation& call) {
    answer(call, get_install_state(context), install_state_reply);
  };
  auto install = [&state](const Context& context, Invocation& call) {
    // When string_argument yields nothing, the handler returns here, before any install work
    // starts and without calling answer itself.
    auto url = string_argument(call, "manifestUrl");
    if (!url) return;
    answer(call, install_release(context, state, std::move(*url)));
  };
  auto update_check = [](const Context& context, Invocation& call) {
    auto url = string_argument(call, "manifestUrl");
    if (!url) return;
    answer(call, check_for_updates(context, std::move(*url)), update_check_reply);
  };
  auto launch = [&auth](const Context& context, Invocation& call) {
    auto language = string_argument(call, "language");
    if (!language) return;
    answer(call, launch_game(context, auth, std::move(*language)));
  };
  auto install_folder = [](const Context& context, Invocation& call) {
    answer(call, open_install_directory(context));
  };
  // The first field of each row is the command's name. All five rows are CommandKind::task, and
  // the order here is the order of the returned vector.
  return {
      {"get_install_state", CommandKind::task, install_state},
      {"install_release", CommandKind::task, install},
      {"check_for_updates", CommandKind::task, update_check},
      {"launch_game", CommandKind::task, launch},
      {"open_install_directory", CommandKind::task, install_folder},
  };
}

}  // namespace launcher::release
