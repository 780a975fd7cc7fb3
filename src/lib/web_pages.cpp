// The three commands that open a fixed page in the player's browser.
#include <string>
#include <string_view>

#include "config/app_config.hpp"
#include "lib/commands.hpp"
#include "platform/os_error.hpp"
#include "platform/process.hpp"

namespace launcher::core {

namespace {

// The system's URL handler opens the address; whether a browser then shows
// it is not observed.
CommandResult<void> open_in_browser(std::string_view address, std::string_view failure) {
  platform::ProcessStart start;
  start.program = "xdg-open";
  start.arguments = {std::string(address)};
  if (auto started = platform::start_process(start); !started) {
    return fail(failure, platform::os_error_text(started.error()));
  }
  return {};
}

}  // namespace

CommandResult<void> open_account_page() {
  return open_in_browser(config::account_page_address(),
                         "Could not open the Tarq Velmora account page");
}

CommandResult<void> open_discord_page() {
  return open_in_browser(config::community_invite(), "Could not open the Tarq Velmora Discord");
}

CommandResult<void> open_discord_verification_channel() {
  return open_in_browser(config::verification_invite(),
                         "Could not open the Tarq Velmora verification channel");
}

}  // namespace launcher::core
