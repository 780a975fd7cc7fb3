// Schannel takes the roots as CURLOPT_CAINFO_BLOB. The libcurl built for
// Windows (tools/windows/build-deps.sh) keeps the stores it parsed from the
// last few root lists, so a new client with the same roots pays only its
// handshake.
#include "core/http_transport.hpp"
#include "core/http_trust.hpp"

// Counted by that libcurl at each blob it parses.
extern "C" long Curl_schannel_ca_blob_parses(void);

namespace launcher::core {

std::unique_ptr<CurlTrust> make_curl_trust(HttpTrust trust) {
  return make_blob_trust(trust == HttpTrust::system_roots ? std::string()
                                                          : std::string(builtin_root_certificates()));
}

std::optional<std::size_t> root_list_parses() {
  return static_cast<std::size_t>(Curl_schannel_ca_blob_parses());
}

}  // namespace launcher::core
