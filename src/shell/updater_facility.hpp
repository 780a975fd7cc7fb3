#pragma once
#include "config/app_config.hpp"
#include "core/context.hpp"
#include "core/task_runtime.hpp"
#include "shell/app.hpp"
#include "shell/updater.hpp"

namespace launcher::shell {

// The self-update of the running executable from the built-in endpoint and
// key, through the Context's proxies.
updater::Settings updater_settings(const config::UpdaterConfig& config, const core::Context& context);

// "updater": the launcher's signed self-update (check, download_and_install)
// with `settings`; the checks and installs run on `runtime`, which outlives
// the facility.
Facility updater_facility(updater::Settings settings, core::TaskRuntime& runtime);

}  // namespace launcher::shell
