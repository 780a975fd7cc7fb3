#pragma once
// The two shapes of every transfer: a JSON document read into memory up to a
// limit (fetch_bounded), and a file written through a fresh temporary name.
//
//   auto document = fetch_bounded(client, {.url = url.href()}, max_document_bytes,
//                                 [](const HttpResponseHead& head) { return head.status < 400; });
//   if (!document) switch (document.error().failure) { ... }  // each caller's own texts
#include <cstdint>
#include <expected>
#include <functional>
#include <string>

#include "lib/http_client.hpp"

namespace launcher::core {

// The limit of every JSON document the launcher reads from a server.
inline constexpr std::uint64_t max_document_bytes = 1'048'576;

enum class FetchFailure {
  request,    // no final head: not sent, not answered, redirect refused (see `error`)
  refused,    // the caller's head check answered false (see `head`)
  too_large,  // the declared length or the received body passed the limit
  body,       // the body could not be read (see `error`)
};

struct FetchError {
  FetchFailure failure = FetchFailure::request;
  HttpResponseHead head;  // the final head, once it came
  HttpError error;        // for request and body failures
};

struct FetchedDocument {
  HttpResponseHead head;
  std::string body;
};

// One request whose whole body is kept. A length declared over `limit` fails
// on the head, before any body byte is read; a body passing it stops the
// transfer at once. The request's time-out covers the whole answer.
std::expected<FetchedDocument, FetchError> fetch_bounded(
    HttpClient& client, const HttpRequest& request, std::uint64_t limit,
    const std::function<bool(const HttpResponseHead&)>& accept_head = nullptr);

}  // namespace launcher::core
