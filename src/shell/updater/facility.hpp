#pragma once
#include "config/app_config.hpp"
#include "core/context.hpp"
#include "core/task_runtime.hpp"
#include "shell/app.hpp"
#include "shell/updater/settings.hpp"

namespace launcher::shell::updater {

// The self-update of the running executable from the built-in endpoint and
// key, through the Context's proxies.
Settings built_in_settings(const config::UpdaterConfig& config, const core::Context& context);

// "updater": the launcher's signed self-update (check, download_and_install)
// with `settings`; the checks and installs run on `runtime`, which outlives
// the facility.
Facility facility(Settings settings, core::TaskRuntime& runtime);

}  // namespace launcher::shell::updater
