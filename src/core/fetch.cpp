/*
 * Streams an HTTP answer through HttpClient::send's head and data callbacks into one of two ends.
 * fetch_bounded appends the body to a string and stops once the head is refused or the body would
 * pass a limit. fetch_to_file hands both callbacks to a FileSink. The sink opens the temporary
 * file once the head is accepted, writes each piece, and gathers the written bytes into blocks for
 * a BackgroundSha256. A callback that answers false records its reason, and that reason is checked
 * before the client's own outcome, so it names the cause of a stopped transfer.
 */
#include "core/fetch.hpp"

#include <algorithm>
#include <optional>
#include <utility>

#include "core/ascii.hpp"
#include "core/background_hasher.hpp"
#include "platform/files.hpp"

namespace launcher::core {

std::expected<FetchedDocument, FetchError> fetch_bounded(
    HttpClient& client, const HttpRequest& request, std::uint64_t limit,
    const std::function<bool(const HttpResponseHead&)>& accept_head) {
  FetchedDocument document;
  // Set only by a callback that answered false; whatever send then returns, this names the cause
  // and is tested first.
  std::optional<FetchFailure> stopped_by;
  auto outcome = client.send(request, {
                                          .on_head =
                                              [&](const HttpResponseHead& head) {
                                                // Stored before the checks, so a refused or
                                                // too_large error still carries the head.
                                                document.head = head;
                                                if (accept_head && !accept_head(head)) {
                                                  stopped_by = FetchFailure::refused;
                                                  return false;
                                                }
                                                // With a limit of 1,048,576 and a declared
                                                // Content-Length of 2,000,000, this fails as
                                                // too_large before any body byte is read.
                                                if (head.content_length && *head.content_length > limit) {
                                                  stopped_by = FetchFailure::too_large;
                                                  return false;
                                                }
                                                return true;
                                              },
                                          .on_data =
                                              [&](std::span<const char> piece) {
                                                // Written as a subtraction because body.size() never
                                                // passes limit, so the sum cannot overflow even with
                                                // a limit of UINT64_MAX. For example, with limit 10,
                                                // 8 bytes kept and a 3-byte piece, 3 > 2 stops the
                                                // transfer and the body stays at 8 bytes.
                                                if (piece.size() > limit - document.body.size()) {
                                                  stopped_by = FetchFailure::too_large;
                                                  return false;
                                                }
                                                document.body.append(piece.data(), piece.size());
                                                return true;
                                              },
                                      });
  if (stopped_by)
    return std::unexpected(FetchError{.failure = *stopped_by, .head = std::move(document.head), .error = {}});
  if (!outcome) {
    // A transport failure after the head counts as a body failure; any earlier one counts as a
    // request failure.
    FetchFailure failure =
        outcome.error().stage == HttpStage::body ? FetchFailure::body : FetchFailure::request;
    return std::unexpected(FetchError{
        .failure = failure, .head = std::move(document.head), .error = std::move(outcome.error())});
  }
  // Taken from the client's outcome rather than from the copy made in on_head.
  document.head = std::move(outcome->head);
  return document;
}

namespace {

// The running state of one file download, fed by the transfer's callbacks.
// Each piece is written before its event, then gathered in a block that is
// hashed on the hasher's thread. A callback that answers false leaves its
// reason in `failure`.
class FileSink {
 public:
  // Holds references to the path, checks and events, so it must not outlive the fetch_to_file call
  // that owns them. A hasher exists only when a digest is expected.
  FileSink(const std::filesystem::path& temporary, const FileChecks& checks, const FileEvents& events)
      : temporary_(temporary), checks_(checks), events_(events) {
    if (checks_.sha256) hasher_.emplace();
  }

  bool on_head(const HttpResponseHead& head) {
    head_ = head;
    // A refused head fails before any length test. When no length is declared, the expected size
    // stands in for it: size 500 with limit 400 fails as too_large, while neither given counts as
    // 0 and passes.
    if (events_.accept_head && !events_.accept_head(head)) return stop(FileFailure::refused);
    // The declared length only guards against a body that would never be accepted.
    if (head.content_length.value_or(checks_.size.value_or(0)) > checks_.limit)
      return stop(FileFailure::too_large);
    // Created only after the head passes, so a refused or too_large answer leaves nothing on disk.
    auto file = platform::OutputFile::create_new(temporary_);
    if (!file) return stop(FileFailure::create, std::move(file.error()));
    file_.emplace(std::move(*file));
    // The first block is taken here, so on_data always has a buffer to fill.
    if (hasher_) block_ = hasher_->take_block();
    if (events_.started) events_.started(head.content_length);
    return true;
  }

  bool on_data(std::span<const char> piece) {
    // An empty piece changes no count and fires no progress event.
    if (piece.empty()) return true;
    const std::size_t length = piece.size();
    // Counted before the test. With a limit of 1000, 900 bytes received and a 200-byte piece, the
    // total of 1100 fails, and the file is closed and removed unwritten.
    received_ += length;
    // Tested before writing, so an oversized body never grows the file.
    if (received_ > checks_.limit || (checks_.size && received_ > *checks_.size)) {
      file_.reset();
      platform::remove_quietly(temporary_);
      return stop(FileFailure::oversized);
    }
    if (auto written = file_->write(std::string_view(piece.data(), piece.size())); !written)
      return stop(FileFailure::write, std::move(written.error()));
    if (hasher_) {
      while (!piece.empty()) {
        // A piece crossing a block boundary is split. If the block lacks 10 bytes and the piece
        // holds 25, 10 complete the block and it is submitted, then the other 15 start the next
        // block.
        std::size_t n = std::min(piece.size(), BackgroundSha256::block_size - block_.size());
        block_.insert(block_.end(), piece.begin(), piece.begin() + static_cast<std::ptrdiff_t>(n));
        piece = piece.subspan(n);
        if (block_.size() == BackgroundSha256::block_size) hash_block();
      }
    }
    // Called after the write, so every byte reported is already in the file.
    if (events_.progress) events_.progress(length, received_);
    return true;
  }

  bool opened() const { return file_.has_value(); }
  // After a broken transfer: the temporary file keeps what was received.
  void keep_partial() { file_.reset(); }

  // After a complete body: the file flushed and closed, then size and digest.
  std::expected<FetchedFile, FileError> finish(HttpResponseHead head) {
    // The last, partial block must reach the hasher before the digest is read.
    if (hasher_) hash_block();
    // Close runs even when sync fails. A sync error is reported before a close error, and both
    // keep the file.
    auto synced = file_->sync();
    auto closed = file_->close();
    file_.reset();
    if (!synced) return failed(FileFailure::finish, std::move(synced.error()));
    if (!closed) return failed(FileFailure::finish, std::move(closed.error()));
    // Size and digest failures go through discarded, which removes the temporary file.
    if (checks_.size && received_ != *checks_.size) return discarded(FileFailure::size);
    // Compared without regard to case, because the expected digest may be written in either case.
    if (hasher_ && !ascii_iequals(hasher_->finish_hex(), *checks_.sha256))
      return discarded(FileFailure::digest);
    return FetchedFile{.head = std::move(head), .size = received_};
  }

  std::optional<FileError>& failure() { return failure_; }

 private:
  // Returns false, so a callback can end the transfer with return stop(...).
  bool stop(FileFailure failure, std::optional<platform::OsError> os_error = std::nullopt) {
    failure_ = FileError{.failure = failure, .head = head_, .error = {}, .os_error = std::move(os_error)};
    return false;
  }
  std::unexpected<FileError> failed(FileFailure failure, platform::OsError os_error) {
    return std::unexpected(
        FileError{.failure = failure, .head = head_, .error = {}, .os_error = std::move(os_error)});
  }
  std::unexpected<FileError> discarded(FileFailure failure) {
    platform::remove_quietly(temporary_);
    return std::unexpected(
        FileError{.failure = failure, .head = head_, .error = {}, .os_error = std::nullopt});
  }
  // Hands the gathered bytes, already written, to the hasher.
  void hash_block() {
    // The block is empty when the body filled whole blocks exactly; nothing is submitted then.
    if (block_.empty()) return;
    hasher_->submit(std::move(block_));
    block_ = hasher_->take_block();
  }

  const std::filesystem::path& temporary_;
  const FileChecks& checks_;
  const FileEvents& events_;
  HttpResponseHead head_;
  std::optional<platform::OutputFile> file_;
  std::optional<BackgroundSha256> hasher_;
  BackgroundSha256::Block block_;
  std::uint64_t received_ = 0;
  std::optional<FileError> failure_;
};

}  // namespace

std::expected<FetchedFile, FileError> fetch_to_file(HttpClient& client, const HttpRequest& request,
                                                    const std::filesystem::path& temporary,
                                                    const FileChecks& checks, const FileEvents& events) {
  FileSink sink(temporary, checks, events);
  auto outcome =
      client.send(request, {
                               .on_head = [&](const HttpResponseHead& head) { return sink.on_head(head); },
                               .on_data = [&](std::span<const char> piece) { return sink.on_data(piece); },
                           });
  // The sink's own reason wins over the transport error its refusal caused.
  if (sink.failure()) return std::unexpected(std::move(*sink.failure()));
  if (!outcome) {
    // The partial file is kept only when a file was opened and the break came in the body stage;
    // any other transport failure reports request.
    bool body = outcome.error().stage == HttpStage::body && sink.opened();
    if (body) sink.keep_partial();
    return std::unexpected(FileError{.failure = body ? FileFailure::body : FileFailure::request,
                                     .head = {},
                                     .error = std::move(outcome.error()),
                                     .os_error = std::nullopt});
  }
  // No head reached the sink, so no file was opened.
  if (!sink.opened())
    return std::unexpected(
        FileError{.failure = FileFailure::request,
                  .head = {},
                  .error = {HttpStage::request, HttpErrorKind::receive, "the server sent no response"},
                  .os_error = std::nullopt});
  // Sync, close, size and digest checks run only after a complete body.
  return sink.finish(std::move(outcome->head));
}

}  // namespace launcher::core
