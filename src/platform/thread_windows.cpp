/*
 * CreateThread reserves stack_size bytes of address space for the stack. The call waits for the
 * thread to end before closing its handle, so work outlives the thread.
 */
#include <windows.h>

#include "platform/thread.hpp"

namespace launcher::platform {

std::expected<void, OsError> run_on_thread(std::size_t stack_size, std::function<void()> work) {
  HANDLE thread = CreateThread(
      nullptr, stack_size,
      [](LPVOID data) -> DWORD {
        (*static_cast<std::function<void()>*>(data))();
        return 0;
      },
      &work, STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
  if (!thread) return std::unexpected(last_os_error());
  WaitForSingleObject(thread, INFINITE);
  CloseHandle(thread);
  return {};
}

}  // namespace launcher::platform
