#pragma once
// Threads whose stack size the launcher chooses.
#include <cstddef>
#include <expected>
#include <functional>

#include "platform/os_error.hpp"

namespace launcher::platform {

// Runs `work` on a new thread with a stack of `stack_size` bytes and waits
// until it has ended. Fails only when no such thread can start; `work` must
// not throw.
std::expected<void, OsError> run_on_thread(std::size_t stack_size, std::function<void()> work);

}  // namespace launcher::platform
