#pragma once
// Threads whose stack size the launcher chooses.
#include <cstddef>
#include <exception>
#include <expected>
#include <functional>
#include <string_view>
#include <utility>

#include "platform/os_error.hpp"

namespace launcher::platform {

// Runs `work` on a new thread with a stack of `stack_size` bytes and waits
// until it has ended. Fails only when no such thread can start; `work` must
// not throw.
std::expected<void, OsError> run_on_thread(std::size_t stack_size, std::function<void()> work);

// The edge of every thread entry, task and C-library callback: runs `body`;
// an exception it throws stops here and goes to `failed` with its text
// (empty for one that is no std::exception). Nothing leaves, not even from
// `failed`, so nothing unwinds into a runtime, a C library or std::terminate.
template <class Body, class Failed>
void at_thread_edge(Body&& body, Failed&& failed) noexcept {
  try {
    std::forward<Body>(body)();
    return;
  } catch (const std::exception& e) {
    try {
      failed(std::string_view(e.what()));
    } catch (...) {
    }
  } catch (...) {
    try {
      failed(std::string_view());
    } catch (...) {
    }
  }
}

template <class Body>
void at_thread_edge(Body&& body) noexcept {
  at_thread_edge(std::forward<Body>(body), [](std::string_view) {});
}

}  // namespace launcher::platform
