#pragma once
#include "shell/app.hpp"

namespace launcher::shell {

// "updater": the launcher's signed self-update (check, download_and_install).
Facility updater_facility(const config::UpdaterConfig& settings);

}  // namespace launcher::shell
