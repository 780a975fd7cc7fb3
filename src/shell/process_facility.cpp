/*
 * Stores the executable's path, captured at start, in a function-local static and uses it to start
 * a new launcher process. It then ends the current process with std::_Exit, which runs no exit
 * handlers or destructors, so stdout and stderr are flushed by hand first.
 */
#include "shell/process_facility.hpp"

#include <cstdio>
#include <cstdlib>

#include "platform/executable_path.hpp"
#include "platform/os_error.hpp"
#include "platform/process.hpp"

namespace launcher::shell {
namespace {
std::filesystem::path& stored_path() {
  static std::filesystem::path path;
  return path;
}
}  // namespace

void remember_executable_path() {
  if (auto path = platform::executable_path()) stored_path() = std::move(*path);
}

const std::filesystem::path& executable_path() { return stored_path(); }

core::CommandResult<void> restart_process() {
  if (executable_path().empty()) return core::fail("could not determine the launcher's executable");
  // The platform's process start: the launcher's environment and standard
  // streams, nothing else inherited, never waited for.
  platform::ProcessStart start;
  start.program = executable_path();
  auto started = platform::start_process(start);
  if (!started) return core::fail("could not restart the launcher", started.error());
  std::fflush(stdout);
  std::fflush(stderr);
  std::_Exit(0);
}

Facility process_facility() {
  // restart_process returns only on failure, so this command always rejects, with the text of that
  // failure.
  return {"process", {{"restart", [](ShellCall& call) { call.reject(restart_process().error().message); }}}};
}

}  // namespace launcher::shell
