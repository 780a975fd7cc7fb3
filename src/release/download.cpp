#include "release/download.hpp"

#include <algorithm>
#include <optional>
#include <string>

#include "lib/address_check.hpp"
#include "lib/ascii.hpp"
#include "platform/directory.hpp"
#include "platform/files.hpp"
#include "release/background_hasher.hpp"
#include "release/manifest.hpp"
#include "release/progress.hpp"
#include "platform/utf8_path.hpp"

namespace launcher::release {

using core::CommandResult;
using core::fail;
namespace fs = std::filesystem;

namespace {

// The running state of one download: the open temporary file, the count and
// the digest, fed by the transfer's callbacks. Each received piece is written
// to the file before its event is sent, then gathered in a block that is
// hashed on the hasher's thread. A callback that answers false leaves its
// reason in `failure`.
class Receiver {
 public:
  Receiver(const core::Context& context, const core::Artifact& artifact, std::string_view stage,
           std::string_view message, fs::path temporary)
      : context_(context), artifact_(artifact), temporary_(std::move(temporary)) {
    progress_.stage = stage;
    progress_.message = message;
    progress_.totalBytes = artifact.sizeBytes;
  }

  bool on_head(const core::HttpResponseHead& head) {
    const std::string& name = artifact_.fileName;
    if (head.status >= 400 && head.status <= 599) {
      failure_ = fail("The download server rejected " + name, core::http_status_cause(head.status));
      return false;
    }
    // The declared length only guards against a body the launcher would never accept.
    std::uint64_t expected = head.content_length.value_or(artifact_.sizeBytes);
    if (expected > max_artifact_bytes) {
      failure_ = fail(name + " is larger than the launcher allows.");
      return false;
    }
    auto file = platform::OutputFile::create_new(temporary_);
    if (!file) {
      failure_ = fail("Could not prepare " + name, file.error());
      return false;
    }
    file_.emplace(std::move(*file));
    block_ = hasher_.take_block();
    return true;
  }

  bool on_data(std::span<const char> piece) {
    const std::string& name = artifact_.fileName;
    if (piece.empty()) return true;
    received_ += piece.size();
    // Tested before writing, so an oversized body never grows the file.
    if (received_ > max_artifact_bytes || received_ > artifact_.sizeBytes) {
      file_.reset();
      platform::remove_quietly(temporary_);
      failure_ = fail(name + " exceeded its declared size.");
      return false;
    }
    if (auto written = file_->write(std::string_view(piece.data(), piece.size())); !written) {
      failure_ = fail("Could not save " + name, written.error());
      return false;
    }
    while (!piece.empty()) {
      std::size_t n = std::min(piece.size(), BackgroundSha256::block_size - block_.size());
      block_.insert(block_.end(), piece.begin(), piece.begin() + static_cast<std::ptrdiff_t>(n));
      piece = piece.subspan(n);
      if (block_.size() == BackgroundSha256::block_size) hash_block();
    }
    progress_.downloadedBytes = received_;
    progress_.percent = progress_percent(received_, artifact_.sizeBytes);
    emit_progress(context_, progress_);
    return true;
  }

  // After a broken transfer: the temporary file keeps what was received.
  void keep_partial() { file_.reset(); }

  // After a complete body: completes the writes, closes the file and checks
  // size and digest.
  CommandResult<void> verify() {
    const std::string& name = artifact_.fileName;
    if (!file_) {
      // No head reached us, so the file was never opened.
      return fail("Could not download " + name, "the server sent no response");
    }
    hash_block();
    auto closed = file_->close();
    file_.reset();
    if (!closed) return fail("Could not finalize " + name, closed.error());
    if (received_ != artifact_.sizeBytes) {
      platform::remove_quietly(temporary_);
      return fail(name + " did not match its declared size.");
    }
    if (!core::ascii_iequals(hasher_.finish_hex(), artifact_.sha256)) {
      platform::remove_quietly(temporary_);
      return fail("Security check failed for " + name + ". The file was discarded.");
    }
    return {};
  }

  std::optional<CommandResult<void>>& failure() { return failure_; }
  bool opened() const { return file_.has_value(); }

 private:
  // Hands the gathered bytes, already written, to the hasher.
  void hash_block() {
    if (block_.empty()) return;
    hasher_.submit(std::move(block_));
    block_ = hasher_.take_block();
  }

  const core::Context& context_;
  const core::Artifact& artifact_;
  fs::path temporary_;
  std::optional<platform::OutputFile> file_;
  BackgroundSha256 hasher_;
  BackgroundSha256::Block block_;
  std::uint64_t received_ = 0;
  core::DownloadProgress progress_;
  std::optional<CommandResult<void>> failure_;
};

}  // namespace

CommandResult<void> download_artifact(const core::Context& context, core::HttpClient& client,
                                      const core::Artifact& artifact, std::string_view stage,
                                      std::string_view message, const fs::path& release_folder,
                                      FileKind kind,
                                      const std::function<CommandResult<void>()>& before_replace) {
  if (auto ok = validate_artifact(artifact); !ok) return ok;
  const std::string& name = artifact.fileName;
  if (auto made = platform::create_folders(release_folder); !made)
    return fail("Could not create the release directory", made.error());

  const fs::path final_path = release_folder / platform::utf8_path(name);
  const fs::path temporary = release_folder / platform::utf8_path(name + ".download");

  auto url = core::validate_release_url(artifact.url);
  if (!url) return std::unexpected(url.error());

  Receiver receiver(context, artifact, stage, message, temporary);
  core::HttpRequest request{.url = url->href()};
  auto outcome = client.send(request, {
      .on_head = [&](const core::HttpResponseHead& head) { return receiver.on_head(head); },
      .on_data = [&](std::span<const char> piece) { return receiver.on_data(piece); },
  });
  if (receiver.failure()) return std::move(*receiver.failure());
  if (!outcome) {
    // A partial temporary file stays; the next attempt replaces it.
    if (outcome.error().stage == core::HttpStage::body && receiver.opened()) {
      receiver.keep_partial();
      return fail("Download interrupted for " + name, outcome.error().cause);
    }
    return fail("Could not download " + name, outcome.error().cause);
  }
  if (auto verified = receiver.verify(); !verified) return verified;

  if (kind == FileKind::program) {
    if (auto made = platform::make_executable(temporary); !made)
      return fail("Could not install " + name, made.error());
  }
  if (before_replace) {
    if (auto ready = before_replace(); !ready) return ready;
  }
  // One rename replaces the old file, so a failure never leaves the name empty.
  bool had_file = platform::presence(final_path) != platform::Presence::absent;
  if (auto moved = platform::rename_over(temporary, final_path); !moved) {
    if (had_file) return fail("Could not replace " + name, moved.error());
    return fail("Could not install " + name, moved.error());
  }
  return {};
}

}  // namespace launcher::release
