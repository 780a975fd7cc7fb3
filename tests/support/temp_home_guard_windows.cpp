// A TempHome empties the one Roaming AppData folder of whoever runs the tests:
// under Wine that is the test prefix's, elsewhere a real profile's. A suite
// that makes one therefore runs only under Wine; elsewhere it refuses whole,
// before any test, and no TempHome empties anything.
#include <windows.h>

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "support/temp_home.hpp"

namespace launcher::testing {

namespace {

constexpr const char* refusal =
    "This suite empties Roaming AppData and runs only under Wine (ntdll has no wine_get_version here)";

class RoamingGuard : public ::testing::Environment {
 public:
  void SetUp() override {
    if (!running_under_wine()) GTEST_SKIP() << refusal;
  }
};

[[maybe_unused]] ::testing::Environment* const roaming_guard =
    ::testing::AddGlobalTestEnvironment(new RoamingGuard);

}  // namespace

TempHome::TempHome() {
  if (!running_under_wine()) throw std::runtime_error(refusal);
  // Wine reuses process ids, and a folder that a started program still held
  // at the end stays behind: the first name not taken is this one's.
  static int counter = 0;
  do {
    root_ = std::filesystem::temp_directory_path() /
            ("launcher-home-" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(counter++));
  } while (!std::filesystem::create_directory(root_));
  std::filesystem::create_directories(home());
  clear_data_home();
}

}  // namespace launcher::testing
