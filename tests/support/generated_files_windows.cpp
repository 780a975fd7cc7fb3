// Under Wine the Linux hub serves the files from its own server.
#include "support/generated_files.hpp"
#include "support/hub_link.hpp"

namespace launcher::testing {

// stop_at_hub is called only for a non-negative control, so while it stays -1 destruction asks
// nothing of the hub.
struct GeneratedFileServer::Impl {
  std::intptr_t control = -1;
  ~Impl() {
    if (control >= 0) hub::stop_at_hub(control);
  }
};

GeneratedFileServer::GeneratedFileServer(std::vector<GeneratedFile> files)
    : files_(std::move(files)), impl_(std::make_unique<Impl>()) {
  // The request carries the file count, then name, size and seed for each file; the first number
  // of the reply is taken as the port.
  hub::Writer asked(hub::open_files);
  asked.number(files_.size());
  for (const auto& file : files_) asked.text(file.name).number(file.size).number(file.seed);
  hub::Reader opened = hub::open_at_hub(impl_->control, asked);
  port_ = static_cast<std::uint16_t>(opened.number());
}

GeneratedFileServer::~GeneratedFileServer() = default;

}  // namespace launcher::testing
