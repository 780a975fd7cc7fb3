#pragma once
// Test drivers (tests/drivers) started from tests the same way on every
// platform: arguments handed over as they are, no shell in between.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace launcher::testing {

using Environment = std::vector<std::pair<std::string, std::string>>;

struct DriverRun {
  int exit_code = -1;
  std::string output;  // standard output and error, as written
};

// Runs the driver NAME of this build with `arguments` and `environment` added
// to this process's, and waits for it.
DriverRun run_driver(const std::string& name, const std::vector<std::string>& arguments,
                     const Environment& environment = {});

// Runs the program at that path (on Windows with its ".exe") the same way.
DriverRun run_program(const std::string& program, const std::vector<std::string>& arguments);

// The program file of the driver NAME of this build.
std::filesystem::path driver_file(const std::string& name);

// A driver started without waiting for it, so a test can end it midway. It
// writes to this process's standard output and error.
class StartedDriver {
 public:
  StartedDriver(const std::string& name, const std::vector<std::string>& arguments);
  StartedDriver(const StartedDriver&) = delete;
  StartedDriver& operator=(const StartedDriver&) = delete;
  // Kills it and waits when it still runs.
  ~StartedDriver();

  // Ends it at once, as a crash would, whatever it is doing; a driver that
  // has ended already keeps its own exit code.
  void kill();
  // Waits for its end: its exit code, or std::nullopt when kill() ended it.
  std::optional<int> wait();

 private:
  std::intptr_t process_ = 0;  // a pid here, a process HANDLE on Windows
  bool waited_ = false;
  bool killed_ = false;
  std::optional<int> exit_code_;
};

// Waits until no process runs from the program file,
// as Windows replaces no program while it runs; returns at once elsewhere.
void wait_until_unused(const std::filesystem::path& program);

// In a driver's main: its arguments (without the program) as UTF-8 (on
// Windows from the wide command line, not the ANSI code page), with standard
// output and error made binary, so "\n" stays "\n".
std::vector<std::string> driver_arguments(int argc, char** argv);

}  // namespace launcher::testing
