// Compiled into test builds only (see CMakeLists.txt).
#include "app/test_build.hpp"

#include <cstdlib>

namespace launcher::app {

void apply_test_build_settings(core::Context& context) {
  if (const char* base = std::getenv("LAUNCHER_TEST_ACCOUNT_SERVER"); base && *base)
    context.endpoints.account_server = base;
}

}  // namespace launcher::app
