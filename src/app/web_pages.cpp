/*
 * Opens one of three fixed addresses, taken from the context's endpoints, in the player's browser.
 * Each command passes its address and the context's program settings to a shared helper that calls
 * platform::open_url. A failure becomes "fixed text: cause" through fail.
 */
#include "app/web_pages.hpp"

#include <string>
#include <string_view>

#include "platform/open.hpp"

namespace launcher::app {

using core::CommandResult;
using core::fail;

namespace {

// Whether a browser then shows the address is not observed.
CommandResult<void> open_in_browser(const core::Context& context, std::string_view address,
                                    std::string_view failure) {
  // The if-initializer keeps `opened` scoped to this check, and its error becomes the cause that
  // follows the fixed text.
  if (auto opened = platform::open_url(address, context.programs); !opened)
    return fail(failure, opened.error());
  return {};
}

}  // namespace

CommandResult<void> open_account_page(const core::Context& context) {
  return open_in_browser(context, context.endpoints.account_page,
                         "Could not open the Tarq Velmora account page");
}

CommandResult<void> open_discord_page(const core::Context& context) {
  return open_in_browser(context, context.endpoints.community_invite,
                         "Could not open the Tarq Velmora Discord");
}

CommandResult<void> open_discord_verification_channel(const core::Context& context) {
  return open_in_browser(context, context.endpoints.verification_invite,
                         "Could not open the Tarq Velmora verification channel");
}

}  // namespace launcher::app
