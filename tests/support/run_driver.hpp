#pragma once
// Test drivers (tests/drivers) started from tests the same way on every
// platform: arguments handed over as they are, no shell in between.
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

// In a driver's main: its arguments (without the program) as UTF-8 (on
// Windows from the wide command line, not the ANSI code page), with standard
// output and error made binary, so "\n" stays "\n".
std::vector<std::string> driver_arguments(int argc, char** argv);

}  // namespace launcher::testing
