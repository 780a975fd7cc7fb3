#pragma once
// How the curl transport gives its trusted roots to TLS. Where curl runs on
// OpenSSL, the built-in list is parsed once per process into one certificate
// store that every connection shares; on Schannel the PEM text goes to
// CURLOPT_CAINFO_BLOB, and the Windows build's libcurl keeps what it parsed
// from the same text.
// Only curl backend files include this header.
#include <curl/curl.h>

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/http_client.hpp"

namespace launcher::core {

// The trusted roots of one transport: the built-in list (or, when asked for,
// the system's own store) and any a test adds.
class CurlTrust {
 public:
  virtual ~CurlTrust() = default;
  // Sets the handle's trust options, for the server and for an HTTPS proxy.
  virtual CURLcode apply(CURL* easy) = 0;
  // Trusts these PEM roots too; apply() again afterwards.
  virtual void add(std::string_view pem) = 0;
};

// The PEM text as CURLOPT_CAINFO_BLOB, which any TLS backend reads; "" is
// curl's own view of the system store until a test adds roots, which then
// replace it.
std::unique_ptr<CurlTrust> make_blob_trust(std::string roots);
// The best form for the TLS library curl runs on (one backend file per platform).
std::unique_ptr<CurlTrust> make_curl_trust(HttpTrust trust);
// How many root lists this process has parsed into certificate stores
// (builtin_root_parses); nothing where the count cannot be had.
std::optional<std::size_t> root_list_parses();

}  // namespace launcher::core
