#pragma once
// The seam under the HTTP client: one request and its answer, nothing more.
// Redirects, proxy choice, header checks and the request deadline live in the
// client; a backend (libcurl here, WinHTTP on Windows) only moves bytes.
// Only backend files include the backend's headers.
#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/command_error.hpp"
#include "core/http_client.hpp"

namespace launcher::core {

struct TransportRequest {
  std::string_view method;
  std::string_view url;
  const std::vector<HttpHeader>* headers = nullptr;  // complete, checked
  bool send_body = false;
  std::string_view body;
  std::chrono::milliseconds timeout{0};  // what is left of the whole-request time-out
  std::string_view proxy;                // "" for a direct connection
  std::string_view no_proxy;             // hosts that bypass the proxy, as NO_PROXY gives them
};

struct TransportHead {
  int status = 0;
  std::string reason;
  std::vector<HttpHeader> headers;
};

// Callbacks of one exchange; false from either stops it (the connection is
// then not kept). Exceptions must not leave them.
struct TransportHandler {
  std::function<bool(TransportHead&&)> on_head;  // final head (1xx skipped)
  std::function<bool(std::span<const char>)> on_data;
};

struct TransportResult {
  bool head_seen = false;          // on_head was called
  bool stopped = false;            // a callback answered false
  std::optional<HttpError> error;  // stage set from head_seen
};

class HttpTransport {
 public:
  virtual ~HttpTransport() = default;
  // Connections are kept for the next exchange of this transport only.
  virtual TransportResult exchange(const TransportRequest& request, const TransportHandler& handler) = 0;
  // Adds PEM roots to the trusted list of this transport.
  virtual void add_trusted_roots(std::string_view pem) = 0;
};

// A new transport with its own connection pool, trusting the built-in roots
// and using the connect time-out and user agent of `settings`;
// or the backend's description of why it cannot be set up.
CommandResult<std::unique_ptr<HttpTransport>> make_http_transport(const HttpClientSettings& settings);

// How many times this process has parsed root lists into certificate stores:
// on OpenSSL the built-in list, once however many transports are made; on
// Schannel each distinct list its libcurl was given, once each.
std::optional<std::size_t> builtin_root_parses();

}  // namespace launcher::core
