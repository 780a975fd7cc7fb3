/*
 * Compares the manifest at an address with the install record and reports what an update would
 * bring. The manifest is fetched and validated, the runtime artifact is selected, and the record
 * is read before any field is moved into the result.
 */
#include "release/update_check.hpp"

#include <utility>

#include "release/install_record.hpp"
#include "release/manifest_fetch.hpp"

namespace launcher::release {

using core::CommandResult;

CommandResult<core::UpdateCheckResult> check_for_updates(const core::Context& context,
                                                         std::string manifest_url) {
  auto manifest = fetch_release_manifest(context, manifest_url);
  if (!manifest) return std::unexpected(manifest.error());
  auto runtime = select_runtime_artifact(*manifest);
  if (!runtime) return std::unexpected(runtime.error());
  auto record = read_installed_release(context);
  if (!record) return std::unexpected(record.error());

  core::UpdateCheckResult result;
  // Versions are not ordered: any other text, older ones too, is an update.
  result.updateAvailable = !*record || (*record)->version != manifest->version;
  // Both sizes were checked to be at most max_artifact_bytes, so the sum is at most 1,073,741,824.
  result.downloadBytes = manifest->client.sizeBytes + runtime->sizeBytes;
  result.version = std::move(manifest->version);
  result.channel = std::move(manifest->channel);
  result.publishedAt = std::move(manifest->publishedAt);
  result.serverName = std::move(manifest->serverName);
  result.releaseNotes = std::move(manifest->releaseNotes);
  return result;
}

}  // namespace launcher::release
