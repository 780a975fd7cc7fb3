#pragma once
// What the start-up reads from the environment for the shell.
#include "core/context.hpp"
#include "shell/app.hpp"
#include "shell/updater/settings.hpp"

namespace launcher::app {

// The web view's folders under XDG_DATA_HOME and XDG_CACHE_HOME, else under
// HOME (only absolute paths count).
shell::ShellEnvironment shell_environment();

// The self-updater's settings: the built-in endpoint and key and the
// Context's proxies; test builds point it at the test's server.
shell::updater::Settings updater_settings(const core::Context& context);

}  // namespace launcher::app
