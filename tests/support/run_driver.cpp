/*
 * Runs a built test driver by its name under this build's binary folder, with extra environment
 * variables in place for the run.
 */
#include "support/run_driver.hpp"

#include <memory>

#include "support/temp_home.hpp"

namespace launcher::testing {

DriverRun run_driver(const std::string& name, const std::vector<std::string>& arguments,
                     const Environment& environment) {
  // The ScopedEnv objects are held in `set` until run_driver returns, so they live across the
  // whole run_program call.
  std::vector<std::unique_ptr<ScopedEnv>> set;
  for (const auto& [variable, value] : environment)
    set.push_back(std::make_unique<ScopedEnv>(variable, value));
  return run_program(driver_file(name).string(), arguments);
}

std::filesystem::path driver_file(const std::string& name) {
#ifdef _WIN32
  const char* suffix = ".exe";
#else
  const char* suffix = "";
#endif
  // For example, name "protect-driver" gives <binary dir>/tests/protect-driver.exe on Windows and
  // no suffix elsewhere.
  return std::string(LAUNCHER_BINARY_DIR) + "/tests/" + name + suffix;
}

}  // namespace launcher::testing
