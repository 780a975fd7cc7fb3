#pragma once
// A Context for tests: the launcher's own data-directory rules (a TempHome
// steers them through XDG_DATA_HOME), the built-in addresses, no proxies and
// no folder to look programs up in. A test points it at its own servers,
// sink, runtime and program folders.
#include <memory>
#include <vector>

#include "account/auth_state.hpp"
#include "core/context.hpp"
#include "core/invocation.hpp"
#include "core/task_runtime.hpp"
#include "release/install.hpp"

namespace launcher::testing {

core::Context test_context(std::shared_ptr<core::EventSink> events = nullptr);

// The launcher's command table bound to a fresh release state and to the
// test's session (a fresh one of its own when the test brings none).
struct TestCommands {
  TestCommands();
  explicit TestCommands(account::AuthState& session);

  account::AuthState own_session;
  release::ReleaseState release;
  std::vector<core::CommandRow> table;
};

}  // namespace launcher::testing
