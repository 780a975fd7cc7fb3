#include "support/generated_files.hpp"

#include <stdexcept>

#include "support/fake_release_server.hpp"

namespace launcher::testing {

// Builds URLs and manifest artifacts for the files given at construction, with digests computed
// from the shared pattern.
std::string GeneratedFileServer::url(std::string_view name) const {
  return "http://127.0.0.1:" + std::to_string(port_) + "/files/" + std::string(name);
}

core::Artifact GeneratedFileServer::artifact(std::string_view name) const {
  // Lookup is by exact name: the first match wins, and an unknown name throws invalid_argument.
  for (const auto& file : files_)
    if (file.name == name)
      return {.url = url(name),
              .sha256 = pattern_sha256(file.seed, file.size),
              .sizeBytes = file.size,
              .fileName = file.name};
  throw std::invalid_argument("no generated file " + std::string(name));
}

}  // namespace launcher::testing
