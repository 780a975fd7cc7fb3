#pragma once
// The hook each seam consults before a step that touches the system (never
// included outside src/platform). It is compiled only into the fault walk's
// build of this layer; everywhere else it is nothing at all.
#include <optional>

#include "platform/os_error.hpp"

#ifdef LAUNCHER_FAULT_INJECTION
namespace launcher::platform {
// Counts the call under the thread's plan; at the planned call it ends the
// process or gives the error the call is to answer.
std::optional<OsError> fault_point();
}  // namespace launcher::platform
// Runs the statement with `name` holding the injected error.
#define LAUNCHER_FAULT(name, ...)                        \
  if (auto name = ::launcher::platform::fault_point()) { \
    __VA_ARGS__;                                         \
  }
#else
#define LAUNCHER_FAULT(name, ...)
#endif
