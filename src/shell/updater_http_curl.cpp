// The updater's HTTPS client on libcurl. Unlike the launcher's own client it
// trusts the system's certificate store, as the platform's updater would.
#include <curl/curl.h>

#include <cstring>
#include <mutex>

#include "config/app_config.hpp"
#include "shell/updater.hpp"

namespace launcher::shell::updater {
namespace {

// Shared by the two libcurl callbacks and https_get. It holds the caller's callbacks, whether the
// head has been reported yet, and whether a callback asked to stop.
struct Exchange {
  CURL* curl;
  const std::function<bool(const Head&)>* on_head;
  const std::function<bool(std::string_view)>* on_data;
  bool head_sent = false;
  bool stopped = false;
};

// Reports the status and declared length to on_head at most once. A length of -1, meaning unknown
// to libcurl, leaves content_length empty. A false answer from on_head marks the exchange stopped.
bool send_head(Exchange& x) {
  if (x.head_sent) return true;
  x.head_sent = true;
  long status = 0;
  curl_easy_getinfo(x.curl, CURLINFO_RESPONSE_CODE, &status);
  curl_off_t length = -1;
  curl_easy_getinfo(x.curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
  Head head{static_cast<int>(status), std::nullopt};
  if (length >= 0) head.content_length = static_cast<std::uint64_t>(length);
  if (!(*x.on_head)(head)) x.stopped = true;
  return !x.stopped;
}

// libcurl passes each header line, and a bare CRLF ends one response's headers. Informational
// answers (below 200) and redirects libcurl is about to follow are skipped, so on_head sees only
// the final response. Returning 0 makes libcurl abort the transfer.
size_t on_header(char* data, size_t, size_t n, void* user) {
  auto& x = *static_cast<Exchange*>(user);
  if (n == 2 && std::memcmp(data, "\r\n", 2) == 0) {
    long status = 0;
    curl_easy_getinfo(x.curl, CURLINFO_RESPONSE_CODE, &status);
    char* redirect = nullptr;
    curl_easy_getinfo(x.curl, CURLINFO_REDIRECT_URL, &redirect);
    // A 3xx without a redirect URL counts as the final answer and is reported.
    bool followed = status >= 300 && status < 400 && redirect;
    if (status >= 200 && !followed && !send_head(x)) return 0;
  }
  return n;
}

// Sends the head first if the header callback did not. A false from on_data stops the transfer:
// returning fewer bytes than given makes libcurl end with a write error.
size_t on_body(char* data, size_t, size_t n, void* user) {
  auto& x = *static_cast<Exchange*>(user);
  if (!send_head(x)) return 0;
  if (!(*x.on_data)(std::string_view(data, n))) {
    x.stopped = true;
    return 0;
  }
  return n;
}

}  // namespace

std::expected<void, std::string> https_get(const std::string& url, Timeout timeout,
                                           const std::string& trusted_roots_pem,
                                           const std::function<bool(const Head&)>& on_head,
                                           const std::function<bool(std::string_view)>& on_data,
                                           bool allow_http) {
  // libcurl's global set-up runs once per process, on the first request, whichever thread makes
  // it.
  static std::once_flag init;
  std::call_once(init, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  CURL* curl = curl_easy_init();
  if (!curl) return std::unexpected(std::string("Could not start the launcher update request."));
  char error[CURL_ERROR_SIZE] = {};
  Exchange x{curl, &on_head, &on_data};
  std::string agent(config::user_agent);
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  // Plain http is allowed only for the first address when asked for. Redirects may only lead to
  // https, at most 5 of them.
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, allow_http ? "http,https" : "https");
  curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 5L);
  curl_easy_setopt(curl, CURLOPT_USERAGENT, agent.c_str());
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  // A connection must be made within 15000 ms (15 s). The whole transfer is limited only when a
  // time-out is given.
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, 15000L);
  if (timeout) curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(timeout->count()));
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error);
  curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, on_header);
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, &x);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &x);
  // CURL_BLOB_COPY makes libcurl copy the PEM text at setopt time, so the blob need not outlive
  // this call.
  curl_blob roots{};
  if (!trusted_roots_pem.empty()) {
    roots.data = const_cast<char*>(trusted_roots_pem.data());
    roots.len = trusted_roots_pem.size();
    roots.flags = CURL_BLOB_COPY;
    curl_easy_setopt(curl, CURLOPT_CAINFO_BLOB, &roots);
  }
  CURLcode rc = curl_easy_perform(curl);
  // An answer with no body never reached on_body. This makes sure on_head still runs; send_head
  // does nothing if the head was already sent.
  if (rc == CURLE_OK && !x.stopped) send_head(x);  // an answer without a body
  // libcurl's detailed error buffer is preferred; the generic text for the code is used only when
  // it stayed empty.
  std::string cause = error[0] ? error : curl_easy_strerror(rc);
  curl_easy_cleanup(curl);
  // A stop asked for by a callback ends libcurl with an error, but it is returned as success: the
  // callback that answered false already chose the outcome.
  if (x.stopped) return {};
  if (rc != CURLE_OK) return std::unexpected("error sending request for url (" + url + "): " + cause);
  return {};
}

}  // namespace launcher::shell::updater
