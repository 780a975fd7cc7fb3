#include "release/progress.hpp"

namespace launcher::release {

void emit_progress(const core::AppHandle& app, const core::DownloadProgress& progress) {
  if (!app.events) return;
  try {
    app.events->emit(progress_event, core::download_progress_to_json(progress));
  } catch (...) {
    // Progress is advisory; a sink that fails never fails the install.
  }
}

double progress_percent(std::uint64_t received, std::uint64_t total) {
  if (total == 0) return 0.0;
  double percent = static_cast<double>(received) / static_cast<double>(total) * 100.0;
  return percent > 100.0 ? 100.0 : percent;
}

}  // namespace launcher::release
