// The HTTP transport on libcurl: one easy handle per transport, so connections
// are reused by one client and never shared with another.
#include <curl/curl.h>

#include <cstring>
#include <exception>
#include <mutex>
#include <string>
#include <utility>

#include "core/ascii.hpp"
#include "core/http_transport.hpp"
#include "core/http_trust.hpp"
#include "platform/handle.hpp"

namespace launcher::core {

namespace {

// The lambda runs once per process, so the first result of curl_global_init is kept: a failed
// start is reported by every later transport and never retried.
CURLcode global_init() {
  static CURLcode code = [] { return curl_global_init(CURL_GLOBAL_DEFAULT); }();
  return code;
}

// Strips spaces and tabs in front, and also CR and LF at the end, so " Not Found\r\n" gives "Not
// Found"; a CR or LF in front stays.
std::string_view trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() &&
         (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' || text.back() == '\n'))
    text.remove_suffix(1);
  return text;
}

// Sorts libcurl's codes into the client's error kinds; any code not listed, including an aborted
// write, becomes other. A failed send counts as receive.
HttpErrorKind kind_of(CURLcode code) {
  switch (code) {
    case CURLE_OPERATION_TIMEDOUT: return HttpErrorKind::timeout;
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_CONNECT:
    case CURLE_PROXY: return HttpErrorKind::connect;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_SSL_CRL_BADFILE:
    case CURLE_SSL_ENGINE_INITFAILED:
    case CURLE_SSL_ENGINE_NOTFOUND:
    case CURLE_SSL_ENGINE_SETFAILED:
    case CURLE_USE_SSL_FAILED: return HttpErrorKind::tls;
    case CURLE_PARTIAL_FILE:
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
    case CURLE_GOT_NOTHING:
    case CURLE_WEIRD_SERVER_REPLY:
    case CURLE_BAD_CONTENT_ENCODING:
    case CURLE_HTTP2:
    case CURLE_HTTP2_STREAM: return HttpErrorKind::receive;
    case CURLE_URL_MALFORMAT:
    case CURLE_UNSUPPORTED_PROTOCOL: return HttpErrorKind::invalid_request;
    case CURLE_TOO_MANY_REDIRECTS: return HttpErrorKind::redirect_limit;
    default: return HttpErrorKind::other;
  }
}

using EasyHandle = platform::Handle<CURL*, curl_easy_cleanup>;

// Owns the curl_slist handed to CURLOPT_HTTPHEADER; add answers false only when curl could not
// allocate the line.
struct HeaderList {
  platform::Handle<curl_slist*, curl_slist_free_all> list;
  bool add(const std::string& line) {
    // Appending returns the same list, or null with the list untouched.
    curl_slist* next = curl_slist_append(list.get(), line.c_str());
    if (!next) return false;
    // Only the first append creates the list; later appends return the same head, which the handle
    // already owns.
    if (!list) list.reset(next);
    return true;
  }
};

// One easy handle per transport. configure must run once, right after construction
// (make_http_transport does this), before any exchange. The per-exchange fields are reset at the
// start of each exchange.
class CurlTransport final : public HttpTransport {
 public:
  CurlTransport(EasyHandle easy, const HttpClientSettings& settings)
      : easy_(std::move(easy)), user_agent_(settings.user_agent), trust_(make_curl_trust(settings.trust)) {}

  // The options every exchange shares; the first failure is the cause.
  CURLcode configure(const HttpClientSettings& settings) {
    CURLcode code = CURLE_OK;
    auto set = [&](CURLoption option, auto value) {
      if (code == CURLE_OK) code = curl_easy_setopt(easy_.get(), option, value);
    };
    set(CURLOPT_ERRORBUFFER, error_);
    set(CURLOPT_NOSIGNAL, 1L);
    set(CURLOPT_NOPROGRESS, 1L);
    set(CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
    set(CURLOPT_PROTOCOLS_STR, "http,https");
    set(CURLOPT_FOLLOWLOCATION, 0L);  // the client follows redirects itself
    set(CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(settings.connect_timeout.count()));
    set(CURLOPT_USERAGENT, user_agent_.c_str());
    set(CURLOPT_SSL_VERIFYPEER, 1L);
    set(CURLOPT_SSL_VERIFYHOST, 2L);
    set(CURLOPT_PROXY_SSL_VERIFYPEER, 1L);
    set(CURLOPT_PROXY_SSL_VERIFYHOST, 2L);
    // Schannel asks the revocation server inside every handshake: a server
    // that cannot be reached must not fail the request (a revoked answer
    // still does). Other TLS libraries ignore the flag.
    set(CURLOPT_SSL_OPTIONS, static_cast<long>(CURLSSLOPT_REVOKE_BEST_EFFORT));
    set(CURLOPT_PROXY_SSL_OPTIONS, static_cast<long>(CURLSSLOPT_REVOKE_BEST_EFFORT));
    set(CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    set(CURLOPT_HEADERFUNCTION, &CurlTransport::header_callback);
    set(CURLOPT_HEADERDATA, this);
    set(CURLOPT_WRITEFUNCTION, &CurlTransport::write_callback);
    set(CURLOPT_WRITEDATA, this);
    // Trust goes last. A trust that cannot apply, such as a store that did not parse, fails the
    // whole transport.
    if (code == CURLE_OK) code = trust_->apply(easy_.get());
    return code;
  }

  // Applied again at once, so the next exchange's connections verify against the widened list.
  void add_trusted_roots(std::string_view pem) override {
    trust_->add(pem);
    trust_->apply(easy_.get());
  }

  TransportResult exchange(const TransportRequest& request, const TransportHandler& handler) override {
    handler_ = &handler;
    head_ = {};
    head_seen_ = false;
    stopped_ = false;
    failure_ = nullptr;
    // Cleared so that a message left by an earlier exchange is never reported for this one.
    error_[0] = '\0';

    TransportResult result;
    CURLcode code = prepare(request);
    HeaderList headers;
    if (code == CURLE_OK) {
      // An empty Expect removes the header curl would add to bodies, saving the wait for 100
      // Continue.
      bool ok = headers.add("Expect:");  // no 100-continue round trip
      if (request.headers) {
        for (const auto& header : *request.headers) {
          // "Name:" alone would remove the header; "Name;" sends it empty.
          ok =
              ok && headers.add(header.value.empty() ? header.name + ";" : header.name + ": " + header.value);
        }
      }
      // The list must outlive curl_easy_perform. The option is unset right after perform, before
      // the list is freed at scope end, so the handle never keeps a freed list.
      code = ok ? curl_easy_setopt(easy_.get(), CURLOPT_HTTPHEADER, headers.list.get()) : CURLE_OUT_OF_MEMORY;
    }
    if (code == CURLE_OK) code = curl_easy_perform(easy_.get());
    curl_easy_setopt(easy_.get(), CURLOPT_HTTPHEADER, nullptr);
    handler_ = nullptr;
    // An exception caught in a callback is thrown here, after the handle is reset. It could not
    // pass through curl's C frames.
    if (failure_) std::rethrow_exception(failure_);

    result.head_seen = head_seen_;
    result.stopped = stopped_;
    // A callback's false makes curl report a write error; that is not an error here, only
    // `stopped`.
    if (stopped_) return result;
    // A finished transfer with no final head, for example an empty reply, is reported as receiving
    // nothing.
    if (code == CURLE_OK && !head_seen_) code = CURLE_GOT_NOTHING;
    if (code != CURLE_OK) {
      // curl's detailed error buffer is preferred; curl_easy_strerror is the fallback when it is
      // empty.
      std::string_view cause = trim(error_);
      result.error = HttpError{head_seen_ ? HttpStage::body : HttpStage::request, kind_of(code),
                               std::string(cause.empty() ? curl_easy_strerror(code) : cause)};
    }
    return result;
  }

 private:
  // Strings are copied into members because the handle keeps using them during perform;
  // CURLOPT_POSTFIELDS in particular points at body_ without copying. A used-up deadline of 0 ms
  // becomes 1 ms, since 0 would mean no time-out to curl.
  CURLcode prepare(const TransportRequest& request) {
    CURLcode code = CURLE_OK;
    auto set = [&](CURLoption option, auto value) {
      if (code == CURLE_OK) code = curl_easy_setopt(easy_.get(), option, value);
    };
    url_.assign(request.url);
    method_.assign(request.method);
    proxy_.assign(request.proxy);
    no_proxy_.assign(request.no_proxy);
    set(CURLOPT_URL, url_.c_str());
    set(CURLOPT_TIMEOUT_MS, static_cast<long>(std::max<long long>(1, request.timeout.count())));
    // "" turns proxies off, including curl's own reading of the environment.
    set(CURLOPT_PROXY, proxy_.c_str());
    set(CURLOPT_NOPROXY, no_proxy_.empty() ? nullptr : no_proxy_.c_str());
    set(CURLOPT_HTTPGET, 1L);  // resets the method and any earlier body
    set(CURLOPT_CUSTOMREQUEST, static_cast<char*>(nullptr));
    // HEAD uses NOBODY. A body sets POSTFIELDS, which makes a POST, renamed for other methods: PUT
    // with a body sends PUT. A bodiless DELETE only renames the GET.
    if (method_ == "HEAD") {
      set(CURLOPT_NOBODY, 1L);
    } else if (request.send_body) {
      body_.assign(request.body);
      set(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body_.size()));
      set(CURLOPT_POSTFIELDS, body_.data());
      if (method_ != "POST") set(CURLOPT_CUSTOMREQUEST, method_.c_str());
    } else if (method_ != "GET") {
      set(CURLOPT_CUSTOMREQUEST, method_.c_str());
    }
    return code;
  }

  // curl passes header lines with an item size of 1, so `size` is the byte count. Any other return
  // value aborts the transfer.
  static std::size_t header_callback(char* data, std::size_t, std::size_t size, void* self_ptr) {
    auto* self = static_cast<CurlTransport*>(self_ptr);
    try {
      return self->on_header_line(std::string_view(data, size)) ? size : 0;
    } catch (...) {
      self->failure_ = std::current_exception();
      return 0;
    }
  }

  // Without on_data the body bytes are accepted and dropped; returning 0 makes curl abort the
  // transfer.
  static std::size_t write_callback(char* data, std::size_t, std::size_t size, void* self_ptr) {
    auto* self = static_cast<CurlTransport*>(self_ptr);
    try {
      if (self->handler_->on_data && !self->handler_->on_data(std::span<const char>(data, size))) {
        self->stopped_ = true;
        return 0;
      }
      return size;
    } catch (...) {
      self->failure_ = std::current_exception();
      return 0;
    }
  }

  // Builds head_ line by line from the headers curl delivers and hands it to on_head at the blank
  // line that ends the final head.
  bool on_header_line(std::string_view raw) {
    if (head_seen_) return true;  // trailers after a chunked body
    std::string_view line = raw;
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
    // Each status line starts a new head, so headers of an interim answer never carry over.
    if (line.starts_with("HTTP/")) {
      head_ = {};
      auto space = line.find(' ');
      std::string_view rest = space == std::string_view::npos ? "" : line.substr(space + 1);
      std::size_t i = 0;
      while (i < rest.size() && i < 3 && is_ascii_digit(rest[i])) ++i;
      head_.status = static_cast<int>(parse_decimal(rest.substr(0, i)).value_or(0));
      head_.reason = std::string(trim(rest.substr(i)));
      return true;
    }
    if (line.empty()) {
      // An interim answer (100 Continue, 103 Early Hints) is not the head.
      if (head_.status >= 100 && head_.status < 200 && head_.status != 101) {
        head_ = {};
        return true;
      }
      head_seen_ = true;
      if (handler_->on_head && !handler_->on_head(std::move(head_))) {
        stopped_ = true;
        return false;
      }
      return true;
    }
    // A folded line continues the previous header's value after a single space.
    if ((line.front() == ' ' || line.front() == '\t') && !head_.headers.empty()) {
      head_.headers.back().value.push_back(' ');
      head_.headers.back().value.append(trim(line));
      return true;
    }
    auto colon = line.find(':');
    // Lines without a colon are skipped, not rejected.
    if (colon == std::string_view::npos) return true;
    head_.headers.push_back(
        {std::string(trim(line.substr(0, colon))), std::string(trim(line.substr(colon + 1)))});
    return true;
  }

  EasyHandle easy_;
  std::string user_agent_;
  std::unique_ptr<CurlTrust> trust_;
  // CURLOPT_ERRORBUFFER and the callback data point into this object, so it must not move;
  // make_http_transport keeps it behind a unique_ptr.
  char error_[CURL_ERROR_SIZE] = {};

  // State of the exchange in progress.
  std::string url_, method_, proxy_, no_proxy_, body_;
  // Set only while exchange runs; the callbacks read it.
  const TransportHandler* handler_ = nullptr;
  TransportHead head_;
  bool head_seen_ = false;
  bool stopped_ = false;
  std::exception_ptr failure_;
};

}  // namespace

CommandResult<std::unique_ptr<HttpTransport>> make_http_transport(const HttpClientSettings& settings) {
  if (CURLcode code = global_init(); code != CURLE_OK) return fail(curl_easy_strerror(code));
  const curl_version_info_data* info = curl_version_info(CURLVERSION_NOW);
  // A libcurl built without TLS cannot reach https addresses, so it is refused here with curl's
  // "not built in" text.
  if (!info || !(info->features & CURL_VERSION_SSL)) return fail(curl_easy_strerror(CURLE_NOT_BUILT_IN));
  EasyHandle easy(curl_easy_init());
  if (!easy) return fail(curl_easy_strerror(CURLE_FAILED_INIT));
  // The transport is placed on the heap before configure registers its address and error buffer
  // with the handle.
  auto transport = std::make_unique<CurlTransport>(std::move(easy), settings);
  if (CURLcode code = transport->configure(settings); code != CURLE_OK) return fail(curl_easy_strerror(code));
  return transport;
}

std::optional<std::size_t> builtin_root_parses() { return root_list_parses(); }

}  // namespace launcher::core
