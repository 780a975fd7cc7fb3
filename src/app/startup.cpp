#include "app/startup.hpp"

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <vector>

#include "app/dispatch.hpp"
#include "app/launcher_context.hpp"
#include "app/shell_environment.hpp"
#include "app/test_build.hpp"
#include "core/data_directory.hpp"
#include "core/task_runtime.hpp"
#include "platform/thread.hpp"
#include "shell/process_facility.hpp"
#include "shell/updater/facility.hpp"

namespace launcher::app {

using shell::ShellConfig;
namespace {

[[noreturn]] void end(int status) {
  std::fflush(stdout);
  std::fflush(stderr);
  std::_Exit(status);
}

}  // namespace

core::CommandResult<ShellConfig> build_config_on_thread(std::function<ShellConfig()> build,
                                                        std::size_t stack_size) {
  std::optional<ShellConfig> config;
  auto ran = platform::run_on_thread(stack_size, [&] {
    // The thread's edge: a failure here ends start-up.
    try {
      config.emplace(build());
    } catch (const std::exception& e) {
      std::fprintf(stderr, "the generated application context failed during creation: %s\n", e.what());
      end(101);
    } catch (...) {
      std::fprintf(stderr, "the generated application context failed during creation\n");
      end(101);
    }
  });
  if (!ran) return core::fail("unable to create thread with 8MiB stack: " + ran.error().message);
  return std::move(*config);
}

core::CommandResult<void> setup(shell::App& app, core::Context& context) {
  context.events = app.event_sink();
  if (auto migrated = core::migrate_legacy_data(context); !migrated)
    return std::unexpected(std::move(migrated.error()));
  auto updater = shell::updater::facility(updater_settings(context), *context.runtime);
  if (auto r = app.register_facility(std::move(updater)); !r) return r;
  if (auto r = app.register_facility(shell::process_facility()); !r) return r;
  return add_test_build_facilities(app);
}

void run() {
  // Before the task runtime or GLib starts a thread.
  shell::set_engine_options();
  shell::remember_executable_path();
  // Never destroyed: detached tasks may still run while the process exits.
  auto* runtime = new core::TaskRuntime();
  // Filled before the shell runs, completed by the set-up hook before any
  // page call is handled, read-only from then on.
  auto* launcher = new core::Context(launcher_context(*runtime));
  apply_test_build_settings(*launcher);
  // A signed-out session and no install running; never destroyed either, as
  // the command rows are bound to them.
  auto* auth = new account::AuthState();
  auto* release_state = new release::ReleaseState();
  auto* table = new std::vector<core::CommandRow>(command_table(*auth, *release_state));
  shell::Builder builder;
  builder.setup([launcher](shell::App& app) { return setup(app, *launcher); })
      .invoke_handler(with_test_build_notes([launcher, table](core::Invocation& invocation) {
        return dispatch_command(*table, invocation, *launcher);
      }));

  auto config = build_config_on_thread([] {
    shell::ShellConfig built = shell::build_shell_config(shell_environment());
    apply_test_build_settings(built);
    return built;
  });
  if (!config) {
    std::fprintf(stderr, "%s\n", config.error().message.c_str());
    end(101);
  }
  if (auto ran = builder.run(std::move(*config)); !ran) {
    std::fprintf(stderr, "error while running the Tarq Velmora launcher: %s\n", ran.error().message.c_str());
    end(101);
  }
  end(0);
}

}  // namespace launcher::app
