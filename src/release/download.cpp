/*
 * Downloads one release artifact into a release folder. It validates the artifact and its URL,
 * then streams the body to NAME.download through fetch_to_file, with size, limit and SHA-256
 * checks and a progress event per chunk. After that it marks programs executable, runs the
 * optional before_replace hook and renames the temporary file over the final name. Each kind of
 * fetch failure maps to its own message naming the file.
 */
#include "release/download.hpp"

#include <string>

#include "core/address_check.hpp"
#include "core/fetch.hpp"
#include "platform/directory.hpp"
#include "platform/files.hpp"
#include "platform/utf8_path.hpp"
#include "release/manifest.hpp"
#include "release/progress.hpp"

namespace launcher::release {

using core::CommandResult;
using core::fail;
namespace fs = std::filesystem;

CommandResult<void> download_artifact(const core::Context& context, core::HttpClient& client,
                                      const core::Artifact& artifact, std::string_view stage,
                                      std::string_view message, const fs::path& release_folder, FileKind kind,
                                      const std::function<CommandResult<void>()>& before_replace) {
  // Validation runs before create_folders, so an invalid artifact never makes this function create
  // the release folder.
  if (auto ok = validate_artifact(artifact); !ok) return ok;
  const std::string& name = artifact.fileName;
  if (auto made = platform::create_folders(release_folder); !made)
    return fail("Could not create the release directory", made.error());

  const fs::path final_path = release_folder / platform::utf8_path(name);
  // The temporary name sits beside the final one in the same folder, so the last step can be a
  // single rename.
  const fs::path temporary = release_folder / platform::utf8_path(name + ".download");

  auto url = core::validate_release_url(artifact.url);
  if (!url) return std::unexpected(url.error());

  core::DownloadProgress progress;
  progress.stage = stage;
  progress.message = message;
  progress.totalBytes = artifact.sizeBytes;
  core::HttpRequest request{.url = url->href()};
  // accept_head turns away only statuses 400 through 599. For example, 404 is refused while 200 or
  // 304 passes.
  auto fetched = core::fetch_to_file(
      client, request, temporary,
      {.size = artifact.sizeBytes, .limit = max_artifact_bytes, .sha256 = artifact.sha256},
      {.accept_head =
           [](const core::HttpResponseHead& head) { return head.status < 400 || head.status > 599; },
       .progress =
           [&](std::size_t, std::uint64_t received) {
             progress.downloadedBytes = received;
             // The percent is recomputed from the bytes received so far against the declared size,
             // not from any server length.
             progress.percent = progress_percent(received, artifact.sizeBytes);
             emit_progress(context, progress);
           }});
  if (!fetched) {
    const core::FileError& error = fetched.error();
    // An error without an OS error gets a default OsError, so the create, write and finish
    // messages still have a cause to pass.
    const platform::OsError os_error = error.os_error.value_or(platform::OsError{});
    switch (error.failure) {
      case core::FileFailure::refused:
        return fail("The download server rejected " + name, core::http_status_cause(error.head.status));
      case core::FileFailure::too_large: return fail(name + " is larger than the launcher allows.");
      case core::FileFailure::oversized: return fail(name + " exceeded its declared size.");
      case core::FileFailure::create: return fail("Could not prepare " + name, os_error);
      case core::FileFailure::write: return fail("Could not save " + name, os_error);
      case core::FileFailure::finish: return fail("Could not finalize " + name, os_error);
      case core::FileFailure::size: return fail(name + " did not match its declared size.");
      case core::FileFailure::digest:
        return fail("Security check failed for " + name + ". The file was discarded.");
      // A partial temporary file stays; the next attempt replaces it.
      case core::FileFailure::body: return fail("Download interrupted for " + name, error.error.cause);
      // A request failure breaks out to the general "Could not download" message below, with the
      // transport cause.
      case core::FileFailure::request: break;
    }
    return fail("Could not download " + name, error.error.cause);
  }

  // Execute permission is set on the temporary file before the rename, so the final name never
  // holds the program without it.
  if (kind == FileKind::program) {
    if (auto made = platform::make_executable(temporary); !made)
      return fail("Could not install " + name, made.error());
  }
  // The hook runs only after every download check has passed. Its failure returns here, leaving
  // both the temporary file and the old final file in place.
  if (before_replace) {
    if (auto ready = before_replace(); !ready) return ready;
  }
  // One rename replaces the old file, so a failure never leaves the name empty.
  bool had_file = platform::presence(final_path) != platform::Presence::absent;
  // The presence check only chooses the wording. A presence of unknown counts as a file being
  // there, so it gets "replace".
  if (auto moved = platform::rename_over(temporary, final_path); !moved) {
    if (had_file) return fail("Could not replace " + name, moved.error());
    return fail("Could not install " + name, moved.error());
  }
  return {};
}

}  // namespace launcher::release
