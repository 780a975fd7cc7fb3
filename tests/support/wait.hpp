#pragma once
// Waiting for something a test cannot be told about directly (a file that
// appears, a request that arrives): the condition is checked every few
// milliseconds until it holds. The deadline is one only a hang reaches, never
// a guess at "long enough".
#include <chrono>
#include <thread>

namespace launcher::testing {

inline constexpr std::chrono::seconds hang_deadline{60};

// True once `condition()` holds; false when the deadline passed first.
template <class Condition>
bool wait_until(Condition condition, std::chrono::milliseconds deadline = hang_deadline) {
  const auto end = std::chrono::steady_clock::now() + deadline;
  while (!condition()) {
    if (std::chrono::steady_clock::now() >= end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

}  // namespace launcher::testing
