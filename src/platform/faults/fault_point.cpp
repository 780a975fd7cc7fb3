// The fault walk's FaultScope and hook: the plan in force on each thread.
#include "platform/fault_point.hpp"

#include "platform/fault_plan.hpp"
#include "platform/faults/end_now.hpp"

namespace launcher::platform {

namespace {
// The plan of the operation this thread serves; none outside one.
thread_local FaultPlan* active_plan = nullptr;
}  // namespace

FaultScope::FaultScope(const std::shared_ptr<FaultPlan>& plan) {
  if (!plan) return;
  previous_ = active_plan;
  active_plan = plan.get();
  installed_ = true;
}

FaultScope::~FaultScope() {
  if (installed_) active_plan = previous_;
}

std::optional<OsError> fault_point() {
  FaultPlan* plan = active_plan;
  if (!plan) return std::nullopt;
  const std::uint64_t call = plan->calls.fetch_add(1) + 1;
  if (call != plan->at) return std::nullopt;
  if (plan->reached) plan->reached();
  if (plan->action == FaultPlan::Action::end_process) end_now(plan->exit_code);
  return os_error(plan->code);
}

}  // namespace launcher::platform
