#pragma once
// What the start-up reads from the environment for the shell.
#include "lib/context.hpp"
#include "shell/app.hpp"
#include "shell/updater.hpp"

namespace launcher::app {

// The web view's folders under XDG_DATA_HOME and XDG_CACHE_HOME, else under
// HOME (only absolute paths count); in test builds also the probe's settings.
shell::ShellEnvironment shell_environment();

// The self-updater's settings: the built-in endpoint and key and the
// Context's proxies; test builds point it at the test's server.
shell::updater::Settings updater_settings(const core::Context& context);

#ifdef LAUNCHER_TEST_BUILD
// LAUNCHER_PROBE_REPORT, _SCRIPT, _LINGER_MS, _MODE, _ARG and
// LAUNCHER_FIRST_CALL_FILE: what the end-to-end tests ask of the probe.
void apply_test_build_settings(shell::ShellEnvironment& environment);
// LAUNCHER_TEST_UPDATE_ENDPOINT, _PUBKEY and _ROOTS (a PEM file): the test's
// update server and key; plain http to a loopback address is allowed.
void apply_test_build_settings(shell::updater::Settings& settings);
#else
inline void apply_test_build_settings(shell::ShellEnvironment&) {}
inline void apply_test_build_settings(shell::updater::Settings&) {}
#endif

}  // namespace launcher::app
