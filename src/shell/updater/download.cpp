/*
 * Streams an update package from its manifest URL into a staged file and turns each failure into a
 * message for the user. The address is checked and a client built before anything is written.
 * core::fetch_to_file then writes to the staging path under the configured size limit, accepting
 * only 2xx response heads. On failure the partial file is removed and the failure kind picks the
 * message; on success the written file is adopted as a StagedFile.
 */
#include "shell/updater/download.hpp"

#include "core/fetch.hpp"
#include "platform/files.hpp"
#include "shell/updater/transfer.hpp"

namespace launcher::shell::updater {
namespace {

// A limit of 1 << 30 reads "1 GiB."; a limit of 1000 reads "1000 bytes."
std::string too_large_text(std::uint64_t limit) {
  constexpr std::uint64_t gib = std::uint64_t{1} << 30;
  return "The launcher update package is larger than " +
         (limit % gib == 0 ? std::to_string(limit / gib) + " GiB." : std::to_string(limit) + " bytes.");
}

}  // namespace

core::CommandResult<StagedFile> download(const Settings& settings, const Update& update, Timeout timeout,
                                         const DownloadEvents& events) {
  if (!acceptable_address(settings, update.url)) return core::fail(std::string(package_address_text));
  auto client = updater_client(settings);
  if (!client) return std::unexpected(client.error());
  // The "download" name is fixed, so a file an earlier run left here is overwritten.
  const auto path = staging_path(settings, "download");
  auto fetched = core::fetch_to_file(
      *client, get_request(update.url, timeout), path, {.limit = settings.max_package_bytes},
      {.accept_head =
           [](const core::HttpResponseHead& head) { return head.status >= 200 && head.status < 300; },
       .started = events.started,
       .progress =
           [&](std::size_t piece, std::uint64_t) {
             // Only the piece length reaches the caller; the second value is dropped.
             if (events.progress) events.progress(piece);
           }});
  if (!fetched) {
    const core::FileError& error = fetched.error();
    // Nothing of a failed download stays beside the executable.
    platform::remove_quietly(path);
    switch (error.failure) {
      case core::FileFailure::refused:
        return core::fail("Download request failed with status: " + std::to_string(error.head.status));
      case core::FileFailure::too_large:
      case core::FileFailure::oversized: return core::fail(too_large_text(settings.max_package_bytes));
      case core::FileFailure::create:
      case core::FileFailure::write:
      case core::FileFailure::finish:
        // When the failure carries no OS error, a default OsError is passed.
        return core::fail(save_failed_text, error.os_error.value_or(platform::OsError{}));
      case core::FileFailure::size:
      case core::FileFailure::digest:
      case core::FileFailure::body:
      // These kinds leave the switch and take the transfer error message below.
      case core::FileFailure::request: break;
    }
    return transfer_error(update.url, error.error, package_address_text,
                          "Could not download the launcher update");
  }
  if (events.finished) events.finished();
  return StagedFile::adopt(path, fetched->size);
}

}  // namespace launcher::shell::updater
