/*
 * Sends one request and keeps its whole body in memory, failing with a FetchFailure once the
 * declared or received size passes `limit`. The head callback runs the caller's check first and
 * then the declared length. The data callback enforces the limit on each piece. A stop chosen by
 * either callback is reported ahead of the client's own outcome. Otherwise a client error is
 * sorted by the stage where it happened.
 */
#include "lib/fetch.hpp"

#include <optional>
#include <utility>

namespace launcher::core {

std::expected<FetchedDocument, FetchError> fetch_bounded(
    HttpClient& client, const HttpRequest& request, std::uint64_t limit,
    const std::function<bool(const HttpResponseHead&)>& accept_head) {
  FetchedDocument document;
  std::optional<FetchFailure> stopped_by;
  auto outcome = client.send(request, {
      .on_head =
          [&](const HttpResponseHead& head) {
            document.head = head;
            if (accept_head && !accept_head(head)) {
              stopped_by = FetchFailure::refused;
              return false;
            }
            if (head.content_length && *head.content_length > limit) {
              stopped_by = FetchFailure::too_large;
              return false;
            }
            return true;
          },
      .on_data =
          [&](std::span<const char> piece) {
            // Written as a subtraction so the sum cannot overflow; body.size() never passes limit,
            // because every append passes this check first. E.g. limit 10 with 8 bytes held and a
            // 3-byte piece: 3 > 2 stops.
            if (piece.size() > limit - document.body.size()) {
              stopped_by = FetchFailure::too_large;
              return false;
            }
            document.body.append(piece.data(), piece.size());
            return true;
          },
  });
  // A stop recorded by a callback wins over whatever send returned, so the caller sees refused or
  // too_large and not the transport's error.
  if (stopped_by)
    return std::unexpected(
        FetchError{.failure = *stopped_by, .head = std::move(document.head), .error = {}});
  if (!outcome) {
    FetchFailure failure =
        outcome.error().stage == HttpStage::body ? FetchFailure::body : FetchFailure::request;
    return std::unexpected(FetchError{.failure = failure,
                                      .head = std::move(document.head),
                                      .error = std::move(outcome.error())});
  }
  document.head = std::move(outcome->head);
  return document;
}

}  // namespace launcher::core
