#pragma once
#include <cstdint>
#include <string_view>

#include "core/context.hpp"
#include "core/records.hpp"

namespace launcher::release {

inline constexpr std::string_view progress_event = "download-progress";

// Sends one "download-progress" event; a missing or failing sink is ignored.
void emit_progress(const core::Context& context, const core::DownloadProgress& progress);

// (received ÷ total) × 100 in doubles, divided first, capped at 100; 0 for a
// total of 0.
double progress_percent(std::uint64_t received, std::uint64_t total);

}  // namespace launcher::release
