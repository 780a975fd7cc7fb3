/*
 * Driver processes are started with posix_spawn and this process's environment. run_program
 * captures standard output and error through one pipe, then reaps the child. StartedDriver keeps
 * the pid, and waited_ stops kill and wait from touching the pid again once it has been reaped.
 */
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

#include "support/run_driver.hpp"

extern char** environ;

namespace launcher::testing {

DriverRun run_program(const std::string& program, const std::vector<std::string>& arguments) {
  int pipe_fds[2];
  if (::pipe(pipe_fds) != 0) throw std::runtime_error("pipe failed");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Descriptors 1 and 2 both point at the pipe's write end, so output and error interleave in the
  // order written.
  posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], 1);
  posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], 2);
  // The child closes its copy of the read end.
  posix_spawn_file_actions_addclose(&actions, pipe_fds[0]);
  std::vector<char*> argv{const_cast<char*>(program.c_str())};
  for (const auto& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(pipe_fds[1]);
  DriverRun run;
  char buffer[4096];
  for (;;) {
    ssize_t n = ::read(pipe_fds[0], buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    // A read of 0 means every writer has closed its end.
    if (n <= 0) break;
    run.output.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(pipe_fds[0]);
  // Spawn failure is reported only after the pipe is drained and both ends are closed.
  if (spawned != 0) throw std::runtime_error("cannot start " + program);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // A driver ended by a signal reports -1, so a crash never reads as exit code 0.
  run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

StartedDriver::StartedDriver(const std::string& name, const std::vector<std::string>& arguments) {
  const std::string program = driver_file(name).string();
  std::vector<char*> argv{const_cast<char*>(program.c_str())};
  for (const auto& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  // Without file actions the child shares this process's standard output and error.
  if (posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ) != 0)
    throw std::runtime_error("cannot start " + program);
  process_ = pid;
}

StartedDriver::~StartedDriver() {
  if (waited_) return;
  kill();
  wait();
}

void StartedDriver::kill() {
  // No signal is sent after the reap, since the pid may belong to another process by then.
  if (!waited_) ::kill(static_cast<pid_t>(process_), SIGKILL);
}

std::optional<int> StartedDriver::wait() {
  if (!waited_) {
    int status = 0;
    while (::waitpid(static_cast<pid_t>(process_), &status, 0) < 0 && errno == EINTR) {
    }
    waited_ = true;
    // A death by signal leaves exit_code_ empty, which is how wait reports a kill.
    if (WIFEXITED(status)) exit_code_ = WEXITSTATUS(status);
  }
  return exit_code_;
}

void wait_until_unused(const std::filesystem::path&) {}

// argv already holds the bytes the driver was given; only argv[0], the program, is dropped.
std::vector<std::string> driver_arguments(int argc, char** argv) { return {argv + 1, argv + argc}; }

}  // namespace launcher::testing
