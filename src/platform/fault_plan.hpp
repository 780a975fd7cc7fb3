#pragma once
// A plan that makes the N-th platform call of an operation fail with a given
// system error, or end the process there as a kill would. Only the fault
// walk's build of the platform layer acts on it: in every other build a
// FaultScope does nothing and no seam counts its calls.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

namespace launcher::platform {

struct FaultPlan {
  enum class Action { fail, end_process };

  std::uint64_t at = 0;  // the call that faults, counting from 1; 0: none
  Action action = Action::fail;
  int code = 0;                         // the system error a failing call answers
  int exit_code = 0;                    // the process's exit code when it is ended
  std::atomic<std::uint64_t> calls{0};  // calls made under the plan so far
  // Called at the planned call, before it faults: a process that may end
  // before it can look at `calls` tells so from here.
  std::function<void()> reached;
};

// Puts the plan in force for the platform calls of the calling thread while
// it lives (none: nothing changes). An operation that a Context carrying a
// plan runs makes one, so only that operation's calls are counted.
class FaultScope {
 public:
  explicit FaultScope(const std::shared_ptr<FaultPlan>& plan);
  FaultScope(const FaultScope&) = delete;
  FaultScope& operator=(const FaultScope&) = delete;
  ~FaultScope();

 private:
  FaultPlan* previous_ = nullptr;
  bool installed_ = false;
};

}  // namespace launcher::platform
