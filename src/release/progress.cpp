#include "release/progress.hpp"

namespace launcher::release {

void emit_progress(const core::Context& context, const core::DownloadProgress& progress) {
  // Progress is advisory; a missing or failing sink never fails the install.
  context.emit(progress_event, core::download_progress_to_json(progress));
}

double progress_percent(std::uint64_t received, std::uint64_t total) {
  if (total == 0) return 0.0;
  double percent = static_cast<double>(received) / static_cast<double>(total) * 100.0;
  return percent > 100.0 ? 100.0 : percent;
}

}  // namespace launcher::release
