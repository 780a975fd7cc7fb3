#pragma once
// The launcher's HTTP client. Every request a command makes goes through a
// client from build_http_client, which fixes the network policy in one place:
// time-outs, the user agent, the built-in trust roots, the proxies of the
// Context, HTTP/1.1, and redirects that each pass the address check.
//
// A client lives for one operation (it keeps its connections for reuse by
// that operation only) and is used by one thread at a time.
//
//   auto client = build_http_client(context.proxies);  // "Could not initialize ..."
//   HttpRequest request{.url = url.href()};
//   auto done = client->send(request, {
//       .on_head = [&](const HttpResponseHead& head) { return head.status < 400; },
//       .on_data = [&](std::span<const char> piece) { sink.write(piece); return true; }});
//   if (!done) ...done.error().stage / .cause...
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

namespace launcher::core {

class HttpTransport;

// The roots a server certificate must chain to: the list built into the
// program, or the operating system's own store (the shell's self-updater).
enum class HttpTrust { builtin_roots, system_roots };

struct HttpClientSettings {
  std::chrono::milliseconds connect_timeout{15'000};   // each connection
  std::chrono::milliseconds request_timeout{900'000};  // request sent to end of body
  std::string user_agent;
  int max_redirects = 5;
  HttpTrust trust = HttpTrust::builtin_roots;
};

// The proxies every client goes through, as the start-up read them from the
// environment (HTTP_PROXY, HTTPS_PROXY, ALL_PROXY, NO_PROXY); empty: none.
struct HttpProxySettings {
  std::string http, https, all, no_proxy;

  // The proxy for a request of that scheme ("http" or "https"); "" for none.
  std::string proxy_for(std::string_view scheme) const;
};

struct HttpHeader {
  std::string name;
  std::string value;
};

struct HttpRequest {
  std::string method = "GET";
  // The serialisation of a parsed address (Url::href()).
  std::string url = {};
  // Sent besides the client's own (User-Agent). A name or value that cannot be
  // carried (a control character other than tab) fails the request before
  // any connection is made.
  std::vector<HttpHeader> headers = {};
  // Sent with its length for every method but GET and HEAD.
  std::string body = {};
  // Replaces the client's whole-request time-out for this request; it covers
  // every redirect hop. The connect time-out still applies.
  std::optional<std::chrono::milliseconds> timeout = {};
};

struct HttpResponseHead {
  int status = 0;
  std::string reason;
  std::vector<HttpHeader> headers;  // in arrival order
  // The declared Content-Length; absent for chunked bodies or when missing.
  std::optional<std::uint64_t> content_length;
  // The address that gave this answer, after any redirects.
  std::string url;

  // The first header of that name, compared without regard to ASCII case.
  std::optional<std::string_view> header(std::string_view name) const;
};

// Where a request failed: before the final response head arrived (the request
// could not be sent, no answer, a redirect refused) or while reading its body.
enum class HttpStage { request, body };

enum class HttpErrorKind {
  invalid_request,   // a header or address the client cannot send
  connect,           // name resolution, refused or unreachable connection, proxy
  timeout,           // connect time-out or whole-request time-out
  tls,               // handshake or certificate verification
  redirect_limit,    // a sixth redirect
  redirect_refused,  // a redirect target that fails the address check
  receive,           // connection dropped, body shorter than declared, bad framing
  other,
};

struct HttpError {
  HttpStage stage = HttpStage::request;
  HttpErrorKind kind = HttpErrorKind::other;
  // The transport's own description (curl's wording); for a refused redirect,
  // the address check's text.
  std::string cause;
};

// Callbacks of a streamed request. Both are optional; each may answer false
// to stop the transfer, which then ends without an error and with `stopped`.
struct HttpBodySink {
  // Once, with the final response's head, before any body byte is read.
  std::function<bool(const HttpResponseHead&)> on_head = nullptr;
  // Each piece of the body as it arrives; the span is valid during the call only.
  std::function<bool(std::span<const char>)> on_data = nullptr;
};

struct HttpOutcome {
  HttpResponseHead head;
  bool stopped = false;  // a callback answered false
  std::uint64_t body_bytes = 0;
};

struct HttpResponse {
  HttpResponseHead head;
  std::string body;
};

class HttpClient {
 public:
  HttpClient(HttpClient&&) noexcept;
  HttpClient& operator=(HttpClient&&) noexcept;
  ~HttpClient();

  // Streams the response into `sink`; nothing of the body is kept.
  std::expected<HttpOutcome, HttpError> send(const HttpRequest& request, const HttpBodySink& sink = {});
  // Reads the whole body into memory; no size limit.
  std::expected<HttpResponse, HttpError> fetch(const HttpRequest& request);

  // Trusts one more root (PEM certificates) for this client besides the
  // built-in list (in place of the system's store, for a system-roots client).
  // Tests give their own test root this way; the product never does.
  CommandResult<void> add_trusted_root_pem(std::string_view pem);

  const HttpClientSettings& settings() const { return settings_; }
  const HttpProxySettings& proxies() const { return proxies_; }

 private:
  friend CommandResult<HttpClient> build_http_client(const HttpProxySettings& proxies, HttpTrust trust);
  HttpClient(std::unique_ptr<HttpTransport> transport, HttpClientSettings settings,
             HttpProxySettings proxies);

  std::unique_ptr<HttpTransport> transport_;
  HttpClientSettings settings_;
  HttpProxySettings proxies_;
};

// A new client with the launcher's settings going through `proxies`, or
// "Could not initialize secure downloads: " + cause.
CommandResult<HttpClient> build_http_client(const HttpProxySettings& proxies,
                                            HttpTrust trust = HttpTrust::builtin_roots);

// The client's description of an error status, for callers that refuse one:
// "The requested URL returned error: 404".
std::string http_status_cause(int status);

// The public root certificates built into the program (PEM text).
std::string_view builtin_root_certificates();

}  // namespace launcher::core
