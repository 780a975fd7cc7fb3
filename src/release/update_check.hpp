#pragma once
// Whether the manifest at an address offers another release than the
// installed one, and what it would download.
#include <string>

#include "core/command_error.hpp"
#include "core/context.hpp"
#include "core/records.hpp"

namespace launcher::release {

core::CommandResult<core::UpdateCheckResult> check_for_updates(const core::Context& context,
                                                               std::string manifest_url);

}  // namespace launcher::release
