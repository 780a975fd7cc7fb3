#pragma once
#include "lib/context.hpp"
#include "shell/app.hpp"

namespace launcher::shell {

// "updater": the launcher's signed self-update (check, download_and_install).
// The checks and installs go through the Context's proxies and run on its
// runtime; the Context outlives the facility.
Facility updater_facility(const config::UpdaterConfig& settings, const core::Context& context);

}  // namespace launcher::shell
