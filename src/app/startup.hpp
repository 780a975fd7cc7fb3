#pragma once
// The launcher's start-up: the builder as the launcher configures it, the
// application context on its own thread, and the set-up hook.
#include <cstddef>
#include <functional>

#include "core/command_error.hpp"
#include "core/context.hpp"
#include "shell/app.hpp"

namespace launcher::app {

inline constexpr std::size_t context_stack_size = 8 * 1024 * 1024;

// Runs `build` on a thread with a stack of `stack_size` bytes (the platform's
// run_on_thread) and waits for it.
// The thread cannot start: "unable to create thread with 8MiB stack: " + cause.
// `build` throws: a line on standard error, and the process ends with 101.
core::CommandResult<shell::ShellConfig> build_config_on_thread(std::function<shell::ShellConfig()> build,
                                                               std::size_t stack_size = context_stack_size);

// The set-up hook: the shell's event sink into the Context, legacy data, then
// the updater and process facilities.
core::CommandResult<void> setup(shell::App& app, core::Context& context);

// From the process entry; never returns.
[[noreturn]] void run();

}  // namespace launcher::app
