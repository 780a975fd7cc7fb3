#pragma once
// The three commands that open a fixed page in the player's browser.
#include "core/command_error.hpp"
#include "core/context.hpp"

namespace launcher::app {

core::CommandResult<void> open_account_page(const core::Context& context);
core::CommandResult<void> open_discord_page(const core::Context& context);
core::CommandResult<void> open_discord_verification_channel(const core::Context& context);

}  // namespace launcher::app
