/*
 * Sends requests through an HttpTransport, one exchange per hop. send checks the headers and URL,
 * then loops over hops that share a single deadline. Its handler passes the final head and body to
 * the caller's HttpBodySink, but reads and drops a redirect that carries a Location. Each redirect
 * target is resolved against the current URL and passed through validate_release_url, and the next
 * hop's method, body and headers are adjusted to match. fetch gathers a whole body through send,
 * and build_http_client pairs a transport with the configured user agent and trust.
 */
#include "core/http_client.hpp"

#include <algorithm>
#include <utility>

#include "config/app_config.hpp"
#include "core/address_check.hpp"
#include "core/ascii.hpp"
#include "core/http_transport.hpp"
#include "core/url.hpp"

namespace launcher::core {

namespace {

// curl's own wording for these, so every cause reads alike.
constexpr std::string_view too_many_redirects = "Number of redirects hit maximum amount";
// Reported when request.url does not parse.
constexpr std::string_view bad_url = "URL using bad/illegal format or missing URL";

// Letters, digits and the listed punctuation only, so "X-Id" passes and "X Id" fails on its space.
bool is_token_char(unsigned char c) {
  if (is_ascii_alnum(c)) return true;
  return std::string_view("!#$%&'*+-.^_`|~").find(static_cast<char>(c)) != std::string_view::npos;
}

// A header value may hold any byte but the control characters (tab aside):
// CR or LF would end the header early and let a value forge others.
bool valid_header_value(std::string_view value) {
  return std::none_of(value.begin(), value.end(), [](char ch) {
    auto c = static_cast<unsigned char>(ch);
    // "a\tb" passes, while a value holding "\r\nSet-Cookie" fails on its CR. DEL also fails, and
    // bytes from 0x80 up pass.
    return (c < 0x20 && c != '\t') || c == 0x7f;
  });
}

// Returns the first bad header's error; an empty list passes.
std::optional<HttpError> check_headers(const std::vector<HttpHeader>& headers) {
  for (const auto& header : headers) {
    if (header.name.empty() || !std::all_of(header.name.begin(), header.name.end(), [](char c) {
          return is_token_char(static_cast<unsigned char>(c));
        }))
      return HttpError{HttpStage::request, HttpErrorKind::invalid_request, "Invalid HTTP header name"};
    // Only the name: the value may be a secret.
    if (!valid_header_value(header.value))
      return HttpError{HttpStage::request, HttpErrorKind::invalid_request,
                       "Invalid value for HTTP header " + header.name};
  }
  return std::nullopt;
}

// The declared body length: every Content-Length value agrees (a list such
// as "5, 5" counts once) and no transfer coding overrides it.
std::optional<std::uint64_t> declared_length(const std::vector<HttpHeader>& headers) {
  // Stays empty when no Content-Length header is present.
  std::optional<std::uint64_t> length;
  for (const auto& header : headers) {
    // A Transfer-Encoding header anywhere cancels the length, even one read from an earlier
    // Content-Length.
    if (ascii_iequals(header.name, "Transfer-Encoding")) return std::nullopt;
    if (!ascii_iequals(header.name, "Content-Length")) continue;
    std::string_view rest = header.value;
    while (true) {
      auto comma = rest.find(',');
      std::string_view item = rest.substr(0, comma);
      while (!item.empty() && (item.front() == ' ' || item.front() == '\t')) item.remove_prefix(1);
      while (!item.empty() && (item.back() == ' ' || item.back() == '\t')) item.remove_suffix(1);
      // A length too large for 64 bits is read as the largest one: it is
      // still declared, and over every limit.
      auto value = parse_decimal(item, DecimalOverflow::saturates);
      // "5, 5" gives 5. "5, 6", or two headers "5" and "7", or any item that does not parse all
      // give no length.
      if (!value || (length && *length != *value)) return std::nullopt;
      length = value;
      if (comma == std::string_view::npos) break;
      rest.remove_prefix(comma + 1);
    }
  }
  return length;
}

bool is_redirect(int status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// Every method except GET and HEAD sends request.body.
bool sends_body(std::string_view method) { return method != "GET" && method != "HEAD"; }

// A missing host becomes "" and a missing port becomes 0, so two such URLs still compare on their
// scheme.
std::string origin_of(const Url& url) {
  return url.scheme() + "://" + url.host_text().value_or("") + ":" +
         std::to_string(url.effective_port().value_or(0));
}

// Removes every header, in any case, whose name is in the list.
void remove_headers(std::vector<HttpHeader>& headers, std::initializer_list<std::string_view> names) {
  std::erase_if(headers, [&](const HttpHeader& header) {
    return std::any_of(names.begin(), names.end(),
                       [&](std::string_view name) { return ascii_iequals(header.name, name); });
  });
}

}  // namespace

// The first match wins, without regard to case; later duplicates are not seen.
std::optional<std::string_view> HttpResponseHead::header(std::string_view name) const {
  for (const auto& entry : headers)
    if (ascii_iequals(entry.name, name)) return std::string_view(entry.value);
  return std::nullopt;
}

// A scheme-specific proxy comes first, then `all`; any other scheme gets none.
std::string HttpProxySettings::proxy_for(std::string_view scheme) const {
  if (scheme == "https") return https.empty() ? all : https;
  if (scheme == "http") return http.empty() ? all : http;
  return {};
}

HttpClient::HttpClient(std::unique_ptr<HttpTransport> transport, HttpClientSettings settings,
                       HttpProxySettings proxies)
    : transport_(std::move(transport)), settings_(std::move(settings)), proxies_(std::move(proxies)) {}
HttpClient::HttpClient(HttpClient&&) noexcept = default;
HttpClient& HttpClient::operator=(HttpClient&&) noexcept = default;
HttpClient::~HttpClient() = default;

// Only the marker text is checked here; parsing the certificate is left to the transport.
CommandResult<void> HttpClient::add_trusted_root_pem(std::string_view pem) {
  if (pem.find("-----BEGIN CERTIFICATE-----") == std::string_view::npos)
    return fail("The trusted root is not a PEM certificate.");
  transport_->add_trusted_roots(pem);
  return {};
}

std::expected<HttpOutcome, HttpError> HttpClient::send(const HttpRequest& request, const HttpBodySink& sink) {
  if (auto bad = check_headers(request.headers)) return std::unexpected(std::move(*bad));
  auto current = Url::parse(request.url);
  if (!current)
    return std::unexpected(
        HttpError{HttpStage::request, HttpErrorKind::invalid_request, std::string(bad_url)});

  using Clock = std::chrono::steady_clock;
  // One deadline covers every hop. With a 20-second limit and a first hop that takes 3 seconds,
  // the redirected hop gets the remaining 17.
  const auto deadline = Clock::now() + request.timeout.value_or(settings_.request_timeout);
  std::string method = request.method;
  // Copied, because a redirect may change the method, drop the body or strip headers.
  std::vector<HttpHeader> headers = request.headers;
  std::string body = request.body;
  int redirects = 0;

  while (true) {
    std::string url = current->href();
    std::string proxy = proxies_.proxy_for(current->scheme());
    // no_proxy is passed only when a proxy is in use.
    TransportRequest hop{
        .method = method,
        .url = url,
        .headers = &headers,
        .send_body = sends_body(method),
        .body = body,
        .timeout = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()),
        .proxy = proxy,
        .no_proxy = proxy.empty() ? std::string_view() : std::string_view(proxies_.no_proxy),
    };

    HttpOutcome outcome;
    std::optional<std::string> location;
    int redirect_status = 0;
    TransportHandler handler{
        .on_head =
            [&](TransportHead&& head) {
              // A redirect status without a Location header is treated as the final head and
              // handed to the sink.
              if (is_redirect(head.status)) {
                for (const auto& header : head.headers) {
                  if (ascii_iequals(header.name, "Location")) {
                    location = header.value;
                    redirect_status = head.status;
                    return true;  // the redirect's own body is read and dropped
                  }
                }
              }
              outcome.head.status = head.status;
              outcome.head.reason = std::move(head.reason);
              outcome.head.content_length = declared_length(head.headers);
              outcome.head.headers = std::move(head.headers);
              outcome.head.url = url;
              return !sink.on_head || sink.on_head(outcome.head);
            },
        .on_data =
            [&](std::span<const char> piece) {
              // A redirect's body is neither counted nor handed to the sink.
              if (location) return true;
              outcome.body_bytes += piece.size();
              return !sink.on_data || sink.on_data(piece);
            },
    };
    TransportResult result = transport_->exchange(hop, handler);
    if (result.error) {
      HttpError error = std::move(*result.error);
      // An error while reading a redirect's body is reported at the request stage.
      if (location) error.stage = HttpStage::request;  // the final head never came
      return std::unexpected(std::move(error));
    }
    // result.stopped is passed through, so the caller can tell a stopped transfer from a complete
    // one.
    if (!location) {
      outcome.stopped = result.stopped;
      return outcome;
    }

    // With max_redirects at 5, five redirects are followed and the sixth fails.
    if (redirects == settings_.max_redirects)
      return std::unexpected(
          HttpError{HttpStage::request, HttpErrorKind::redirect_limit, std::string(too_many_redirects)});
    ++redirects;
    // Every target passes the same address check as the first address, so a
    // redirect cannot lead to plain http on a remote host or to credentials.
    auto target = Url::parse(*location, *current);
    // When Location does not resolve, the raw text is checked instead, so its refusal is still
    // reported.
    auto checked = validate_release_url(target ? target->href() : *location);
    if (!checked)
      return std::unexpected(
          HttpError{HttpStage::request, HttpErrorKind::redirect_refused, std::move(checked.error().message)});
    // Credentials are kept only while scheme, host and port stay the same.
    if (origin_of(*checked) != origin_of(*current))
      remove_headers(headers, {"Authorization", "Cookie", "Proxy-Authorization"});
    // POST answered by 302 becomes a GET with no body, while PUT answered by 302 stays as it is.
    // 307 and 308 keep the method and body, and 303 turns any method but HEAD into GET.
    bool to_get = (redirect_status == 303 && method != "HEAD") ||
                  ((redirect_status == 301 || redirect_status == 302) && method == "POST");
    if (to_get) {
      method = "GET";
      body.clear();
      remove_headers(headers, {"Content-Type", "Content-Length", "Content-Encoding"});
    }
    current = std::move(*checked);
  }
}

// The sink has no on_head, so every head is accepted and every body byte is appended.
std::expected<HttpResponse, HttpError> HttpClient::fetch(const HttpRequest& request) {
  HttpResponse response;
  auto outcome = send(request, {.on_data = [&](std::span<const char> piece) {
                        response.body.append(piece.data(), piece.size());
                        return true;
                      }});
  if (!outcome) return std::unexpected(std::move(outcome.error()));
  response.head = std::move(outcome->head);
  return response;
}

// Any transport set-up failure is reported with the transport's message.
CommandResult<HttpClient> build_http_client(const HttpProxySettings& proxies, HttpTrust trust) {
  HttpClientSettings settings;
  settings.user_agent = std::string(config::user_agent);
  settings.trust = trust;
  auto transport = make_http_transport(settings);
  if (!transport) return fail("Could not initialize secure downloads", transport.error().message);
  return HttpClient(std::move(*transport), std::move(settings), proxies);
}

// curl's wording, matching the messages above.
std::string http_status_cause(int status) {
  return "The requested URL returned error: " + std::to_string(status);
}

}  // namespace launcher::core
