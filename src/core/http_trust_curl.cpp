// Roots handed to curl as PEM text, for TLS backends that take no store
// parsed once (Schannel, whose libcurl keeps what it parsed from the text;
// see http_trust_windows.cpp), and curl's own view of the system store.
#include <string>
#include <utility>

#include "core/http_client.hpp"
#include "core/http_trust.hpp"

namespace launcher::core {

namespace {

class BlobTrust final : public CurlTrust {
 public:
  explicit BlobTrust(std::string roots) : roots_(std::move(roots)) {}

  CURLcode apply(CURL* easy) override {
    if (roots_.empty()) return CURLE_OK;  // system roots: curl's own store
    curl_blob blob{roots_.data(), roots_.size(), CURL_BLOB_COPY};
    CURLcode code = CURLE_OK;
    auto set = [&](CURLoption option, auto value) {
      if (code == CURLE_OK) code = curl_easy_setopt(easy, option, value);
    };
    // A TLS library that reads no folder of roots (Schannel) has none to clear.
    auto clear_folder = [&](CURLoption option) {
      if (code != CURLE_OK) return;
      CURLcode cleared = curl_easy_setopt(easy, option, static_cast<char*>(nullptr));
      if (cleared != CURLE_NOT_BUILT_IN) code = cleared;
    };
    // Only this list: no system file or folder.
    set(CURLOPT_CAINFO, static_cast<char*>(nullptr));
    clear_folder(CURLOPT_CAPATH);
    set(CURLOPT_CAINFO_BLOB, &blob);
    set(CURLOPT_PROXY_CAINFO, static_cast<char*>(nullptr));
    clear_folder(CURLOPT_PROXY_CAPATH);
    set(CURLOPT_PROXY_CAINFO_BLOB, &blob);
    return code;
  }

  void add(std::string_view pem) override {
    if (!roots_.empty()) roots_.push_back('\n');
    roots_.append(pem);
  }

 private:
  std::string roots_;
};

}  // namespace

std::unique_ptr<CurlTrust> make_blob_trust(std::string roots) {
  return std::make_unique<BlobTrust>(std::move(roots));
}

}  // namespace launcher::core
