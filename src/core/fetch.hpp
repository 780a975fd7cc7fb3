#pragma once
// The two shapes of every transfer: a JSON document read into memory up to a
// limit (fetch_bounded), and a file written through a fresh temporary name.
//
//   auto document = fetch_bounded(client, {.url = url.href()}, max_document_bytes,
//                                 [](const HttpResponseHead& head) { return head.status < 400; });
//   if (!document) switch (document.error().failure) { ... }  // each caller's own texts
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "core/http_client.hpp"
#include "platform/os_error.hpp"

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

// What a file's body must be. Each check is skipped when not given.
struct FileChecks {
  std::optional<std::uint64_t> size = std::nullopt;  // the exact length
  std::uint64_t limit = UINT64_MAX;                  // refused when declared or received over it
  std::optional<std::string> sha256 = std::nullopt;  // hexadecimal, either case
};

struct FileEvents {
  // The final head; false refuses it (FileFailure::refused).
  std::function<bool(const HttpResponseHead&)> accept_head = nullptr;
  // Once the temporary file is open, with the declared length.
  std::function<void(std::optional<std::uint64_t>)> started = nullptr;
  // After each piece is written: its length and the count so far.
  std::function<void(std::size_t, std::uint64_t)> progress = nullptr;
};

enum class FileFailure {
  request,    // no final head (see `error`)
  refused,    // accept_head answered false (see `head`)
  too_large,  // the declared length is over the limit; nothing was written
  oversized,  // more bytes came than the limit or the size allows; the file is removed
  create,     // the temporary file could not be made (see `os_error`)
  write,      // a piece could not be written (see `os_error`)
  body,       // the transfer broke after the head; the partial file stays (see `error`)
  finish,     // the file could not be flushed or closed (see `os_error`)
  size,       // the complete body is not of the expected size; the file is removed
  digest,     // the complete body has another digest; the file is removed
};

struct FileError {
  FileFailure failure = FileFailure::request;
  HttpResponseHead head;
  HttpError error;
  std::optional<platform::OsError> os_error;
};

struct FetchedFile {
  HttpResponseHead head;
  std::uint64_t size = 0;
};

// One request whose body is written to `temporary`, made fresh when the head
// is accepted (whatever stood there is removed; a link is never written
// through), checked, and flushed to the disk, ready to be renamed over its
// final name. Each piece is written before `progress` hears of it; the
// digest is computed beside the transfer, on a thread of its own.
std::expected<FetchedFile, FileError> fetch_to_file(HttpClient& client, const HttpRequest& request,
                                                    const std::filesystem::path& temporary,
                                                    const FileChecks& checks, const FileEvents& events = {});

}  // namespace launcher::core
