// Schannel reads CURLOPT_CAINFO_BLOB itself at each connection; this curl
// offers it no hook to take a store parsed once.
#include "lib/http_transport.hpp"
#include "lib/http_trust.hpp"

namespace launcher::core {

std::unique_ptr<CurlTrust> make_curl_trust(HttpTrust trust) {
  return make_blob_trust(trust == HttpTrust::system_roots ? std::string()
                                                          : std::string(builtin_root_certificates()));
}

std::optional<std::size_t> builtin_root_parses() { return std::nullopt; }

}  // namespace launcher::core
