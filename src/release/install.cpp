#include "release/install.hpp"

#include "lib/ascii.hpp"
#include "lib/http_client.hpp"
#include "release/download.hpp"
#include "release/install_record.hpp"
#include "release/manifest_fetch.hpp"
#include "release/progress.hpp"
#include "platform/utf8_path.hpp"

namespace launcher::release {

using core::CommandResult;
using core::DownloadProgress;
using core::fail;

namespace {

// Two installs at once would share the temporary files; the second is refused.
class InstallSlot {
 public:
  explicit InstallSlot(ReleaseState& state)
      : state_(state), held_(!state.install_running.exchange(true)) {}
  ~InstallSlot() {
    if (held_) state_.install_running.store(false);
  }
  InstallSlot(const InstallSlot&) = delete;
  InstallSlot& operator=(const InstallSlot&) = delete;
  bool held() const { return held_; }

 private:
  ReleaseState& state_;
  bool held_;
};

// Whether installing `runtime` and `client` puts other bytes under a name the
// record gives a digest for.
bool replaces_recorded_bytes(const core::InstalledRecord& record, const core::Artifact& runtime,
                             const core::Artifact& client) {
  auto differs = [](const core::Artifact& artifact, const std::string& name,
                    const std::string& sha256) {
    return core::ascii_iequals(artifact.fileName, name) &&
           !core::ascii_iequals(artifact.sha256, sha256);
  };
  return differs(runtime, record.runtimeFile, record.runtimeSha256) ||
         differs(runtime, record.clientFile, record.clientSha256) ||
         differs(client, record.runtimeFile, record.runtimeSha256) ||
         differs(client, record.clientFile, record.clientSha256);
}

CommandResult<void> run_install(const core::Context& context, const std::string& manifest_url) {
  emit_progress(context, DownloadProgress{"manifest", "Checking release manifest", 0, 1, 5.0});

  auto manifest = fetch_release_manifest(context, manifest_url);
  if (!manifest) return std::unexpected(manifest.error());
  auto runtime = select_runtime_artifact(*manifest);
  if (!runtime) return std::unexpected(runtime.error());
  const core::Artifact& client_file = manifest->client;

  auto data_dir = context.data_directory.resolve();
  if (!data_dir) return std::unexpected(data_dir.error());
  const auto release_folder = *data_dir / "releases" / platform::utf8_path(manifest->version);

  auto http = core::build_http_client(context.proxies);
  if (!http) return std::unexpected(http.error());

  // The same version republished with other bytes: once one file is replaced,
  // the record would name files that fail its digests, so it goes first and
  // the release counts as not installed until the new record is written.
  bool record_outdated = false;
  if (auto old = read_installed_release(context); old && *old && (*old)->version == manifest->version)
    record_outdated = replaces_recorded_bytes(**old, *runtime, client_file);
  auto before_replace = [&]() -> CommandResult<void> {
    if (!record_outdated) return {};
    if (auto removed = remove_installed_release(context); !removed) return removed;
    record_outdated = false;
    return {};
  };

  if (auto ok = download_artifact(context, *http, *runtime, "runtime", "Downloading secure game runtime",
                                  release_folder, FileKind::program, before_replace);
      !ok)
    return ok;
  if (auto ok = download_artifact(context, *http, client_file, "client", "Downloading Tarq Velmora",
                                  release_folder, FileKind::data, before_replace);
      !ok)
    return ok;

  const std::uint64_t total = runtime->sizeBytes + client_file.sizeBytes;
  emit_progress(context, DownloadProgress{"verify", "Verifying game files", total, total, 100.0});

  core::InstalledRecord record{
      .version = manifest->version,
      .clientFile = client_file.fileName,
      .clientSha256 = core::ascii_lowercase(client_file.sha256),
      .runtimeFile = runtime->fileName,
      .runtimeSha256 = core::ascii_lowercase(runtime->sha256),
  };
  return write_installed_release(context, record);
}

}  // namespace

CommandResult<void> install_release(const core::Context& context, ReleaseState& state,
                                    std::string manifest_url) {
  InstallSlot slot(state);
  if (!slot.held())
    return fail("Another install or repair is already running. Wait for it to finish.");
  return run_install(context, manifest_url);
}

}  // namespace launcher::release
