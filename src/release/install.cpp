#include "release/install.hpp"

#include "core/ascii.hpp"
#include "core/http_client.hpp"
#include "platform/directory.hpp"
#include "platform/file_lock.hpp"
#include "platform/utf8_path.hpp"
#include "release/download.hpp"
#include "release/install_record.hpp"
#include "release/manifest_fetch.hpp"
#include "release/progress.hpp"

namespace launcher::release {

using core::CommandResult;
using core::DownloadProgress;
using core::fail;

namespace {

constexpr const char* already_running_text =
    "Another install or repair is already running. Wait for it to finish.";

// Two installs at once would share the temporary files; the second is refused.
class InstallSlot {
 public:
  explicit InstallSlot(ReleaseState& state) : state_(state), held_(!state.install_running.exchange(true)) {}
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

// Whether putting `artifact` in place puts other bytes under a name the
// record gives a digest for.
bool replaces_recorded_bytes(const core::InstalledRecord& record, const core::Artifact& artifact) {
  auto differs = [&](const std::string& name, const std::string& sha256) {
    return core::ascii_iequals(artifact.fileName, name) && !core::ascii_iequals(artifact.sha256, sha256);
  };
  return differs(record.runtimeFile, record.runtimeSha256) || differs(record.clientFile, record.clientSha256);
}

constexpr const char* lock_name = "install.lock";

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

  // Held until the install ends, so another launcher process cannot write
  // the same files meanwhile; the system drops it when this process dies.
  if (auto made = platform::create_folders(*data_dir); !made)
    return fail("Could not create the launcher data directory", made.error());
  auto lock = platform::FileLock::try_lock(*data_dir / lock_name);
  if (!lock) return fail("Could not lock the launcher data directory", lock.error());
  if (!*lock) return fail(already_running_text);

  auto http = core::build_http_client(context.proxies);
  if (!http) return std::unexpected(http.error());

  // The same version republished with other bytes: a file replaced by other
  // bytes than the record's would fail its digest, so the record goes just
  // before the first such replacement, and comes back if that replacement
  // fails (every file then still matches it). Until the new record is
  // written the release counts as not installed.
  std::optional<core::InstalledRecord> kept;
  if (auto old = read_installed_release(context); old && *old && (*old)->version == manifest->version)
    kept = std::move(**old);
  bool record_removed = false;
  auto place = [&](const core::Artifact& artifact, std::string_view stage, std::string_view message,
                   FileKind kind) -> CommandResult<void> {
    bool removed_here = false;
    auto before_replace = [&]() -> CommandResult<void> {
      if (record_removed || !kept || !replaces_recorded_bytes(*kept, artifact)) return {};
      if (auto removed = remove_installed_release(context); !removed) return removed;
      record_removed = removed_here = true;
      return {};
    };
    auto placed =
        download_artifact(context, *http, artifact, stage, message, release_folder, kind, before_replace);
    // Only the replacement itself follows the removal, so it is what failed.
    if (!placed && removed_here && write_installed_release(context, *kept)) record_removed = false;
    return placed;
  };

  if (auto ok = place(*runtime, "runtime", "Downloading secure game runtime", FileKind::program); !ok)
    return ok;
  if (auto ok = place(client_file, "client", "Downloading Tarq Velmora", FileKind::data); !ok) return ok;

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
  platform::FaultScope faults(context.faults);
  InstallSlot slot(state);
  if (!slot.held()) return fail(already_running_text);
  return run_install(context, manifest_url);
}

}  // namespace launcher::release
