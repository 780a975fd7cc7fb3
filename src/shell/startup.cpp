/*
 * Starts the launcher. It records the executable path, configures a Builder with the auth state,
 * the setup hook and the command dispatcher, builds the application context on a thread with a
 * chosen stack size, and runs the app. Every exit goes through end, which flushes both streams and
 * calls _exit, so exit handlers and static destructors never run. Any failure exits with status
 * 101 and a normal end exits with 0.
 */
#include "shell/startup.hpp"

#include <pthread.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>

#include "account/auth_state.hpp"
#include "lib/dispatch.hpp"
#include "lib/startup_migration.hpp"
#include "shell/process_facility.hpp"
#include "shell/updater_facility.hpp"

namespace launcher::shell {
namespace {

[[noreturn]] void end(int status) {
  std::fflush(stdout);
  std::fflush(stderr);
  _exit(status);
}

struct ContextJob {
  std::function<AppContext()> build;
  std::optional<AppContext> context;
};

// An exception must not leave a thread's start routine, so any failure while building is reported
// here and the process ends with 101.
void* build_thread(void* data) {
  auto* job = static_cast<ContextJob*>(data);
  try {
    job->context.emplace(job->build());
  } catch (const std::exception& e) {
    std::fprintf(stderr, "the generated application context failed during creation: %s\n", e.what());
    end(101);
  } catch (...) {
    std::fprintf(stderr, "the generated application context failed during creation\n");
    end(101);
  }
  return nullptr;
}

}  // namespace

std::expected<AppContext, std::string> build_context_on_thread(std::function<AppContext()> build,
                                                               std::size_t stack_size) {
  ContextJob job{std::move(build), std::nullopt};
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  int rc = pthread_attr_setstacksize(&attr, stack_size);
  pthread_t thread;
  if (rc == 0) rc = pthread_create(&thread, &attr, build_thread, &job);
  pthread_attr_destroy(&attr);
  if (rc != 0)
    return std::unexpected("unable to create thread with 8MiB stack: " + std::string(std::strerror(rc)));
  // Joining keeps job, which lives on this stack, alive for the whole thread. Afterwards context
  // is always set, because the thread returns only after emplacing it.
  pthread_join(thread, nullptr);
  return std::move(*job.context);
}

std::expected<void, std::string> setup(App& app) {
  // Legacy data is migrated before any facility is registered, and the first failure stops setup
  // with its message.
  if (auto migrated = core::migrate_legacy_data(); !migrated)
    return std::unexpected(migrated.error().message);
  if (auto r = app.register_facility(updater_facility(app.context().updater)); !r) return r;
  if (auto r = app.register_facility(process_facility()); !r) return r;
  return {};
}

void run() {
  remember_executable_path();
  Builder builder;
  builder.manage(std::make_shared<account::AuthState>())
      .setup(setup)
      .invoke_handler(core::dispatch_command);

  auto context = build_context_on_thread(build_app_context);
  if (!context) {
    std::fprintf(stderr, "%s\n", context.error().c_str());
    end(101);
  }
  if (auto ran = builder.run(std::move(*context)); !ran) {
    std::fprintf(stderr, "error while running the Tarq Velmora launcher: %s\n", ran.error().c_str());
    end(101);
  }
  end(0);
}

}  // namespace launcher::shell
