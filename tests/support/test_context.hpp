#pragma once
// A Context for tests: the launcher's own data-directory rules (a TempHome
// steers them through XDG_DATA_HOME), the built-in addresses, no proxies, no
// folder to look programs up in, and a fresh session and release state. A
// test points it at its own servers, sink, runtime and program folders.
#include <memory>

#include "account/auth_state.hpp"
#include "lib/context.hpp"
#include "lib/task_runtime.hpp"
#include "release/commands.hpp"

namespace launcher::testing {

core::Context test_context(std::shared_ptr<core::EventSink> events = nullptr);

// A shared pointer to an object the test owns (a fixture member), for
// ManagedState; it never deletes it.
template <class T>
std::shared_ptr<T> borrowed(T& object) {
  return std::shared_ptr<T>(std::shared_ptr<T>(), &object);
}

}  // namespace launcher::testing
