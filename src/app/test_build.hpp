#pragma once
// What only a test build changes, all of it read from the test's environment
// here; a release build has none of it.
#include "core/command_error.hpp"
#include "core/context.hpp"
#include "shell/app.hpp"
#include "shell/updater/settings.hpp"

namespace launcher::app {

#ifdef LAUNCHER_TEST_BUILD
// LAUNCHER_TEST_ACCOUNT_SERVER, when set, is the account server's base
// address (the end-to-end tests run the launcher against their own server).
void apply_test_build_settings(core::Context& context);
// The probe's command joins the page's permissions.
void apply_test_build_settings(shell::ShellConfig& config);
// LAUNCHER_TEST_UPDATE_ENDPOINT, _PUBKEY and _ROOTS (a PEM file): the test's
// update server and key; plain http to a loopback address is allowed.
void apply_test_build_settings(shell::updater::Settings& settings);
// The set-up hook's part: with LAUNCHER_PROBE_REPORT, the end-to-end probe
// (LAUNCHER_PROBE_SCRIPT, _LINGER_MS, _MODE, _ARG) as the facility "probe".
core::CommandResult<void> add_test_build_facilities(shell::App& app);
// LAUNCHER_FIRST_CALL_FILE: the wall-clock time of the first launcher command
// (nanoseconds) is written there, for the start-up benchmark.
shell::CommandHandler with_test_build_notes(shell::CommandHandler handler);
#else
inline void apply_test_build_settings(core::Context&) {}
inline void apply_test_build_settings(shell::ShellConfig&) {}
inline void apply_test_build_settings(shell::updater::Settings&) {}
inline core::CommandResult<void> add_test_build_facilities(shell::App&) { return {}; }
inline shell::CommandHandler with_test_build_notes(shell::CommandHandler handler) { return handler; }
#endif

}  // namespace launcher::app
