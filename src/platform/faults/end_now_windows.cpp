#include <windows.h>

#include <cstdlib>

#include "platform/faults/end_now.hpp"

namespace launcher::platform {

// TerminateProcess, not ExitProcess: no library gets its detach call.
void end_now(int exit_code) {
  TerminateProcess(GetCurrentProcess(), static_cast<UINT>(exit_code));
  std::_Exit(exit_code);
}

}  // namespace launcher::platform
