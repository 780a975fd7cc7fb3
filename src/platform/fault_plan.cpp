// The product's FaultScope: no plan is ever in force.
#include "platform/fault_plan.hpp"

namespace launcher::platform {

FaultScope::FaultScope(const std::shared_ptr<FaultPlan>&) {}
FaultScope::~FaultScope() = default;

}  // namespace launcher::platform
