// Roots for curl on OpenSSL: the built-in list is parsed once per process
// into one X509_STORE, which each new connection's SSL_CTX takes (a
// reference) as the store that verifies the peer. Parsing the list costs tens of milliseconds, far more than
// a loopback handshake, and curl would otherwise do it for every connection.
#include <openssl/opensslv.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/http_client.hpp"
#include "core/http_transport.hpp"
#include "core/http_trust.hpp"
#include "platform/handle.hpp"

namespace launcher::core {

namespace {

using Store = platform::Handle<X509_STORE*, X509_STORE_free>;

std::atomic<std::size_t> parses{0};

// Certificates and revocation lists of a PEM text, in order, as curl reads a
// CAINFO blob; empty when the text holds none or does not parse.
struct Parsed {
  std::vector<X509*> certificates;
  std::vector<X509_CRL*> crls;

  Parsed() = default;
  Parsed(const Parsed&) = delete;
  Parsed& operator=(const Parsed&) = delete;
  ~Parsed() {
    for (X509* certificate : certificates) X509_free(certificate);
    for (X509_CRL* crl : crls) X509_CRL_free(crl);
  }
  bool empty() const { return certificates.empty() && crls.empty(); }
};

void parse(std::string_view pem, Parsed& out) {
  BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
  if (!bio) return;
  STACK_OF(X509_INFO)* infos = PEM_X509_INFO_read_bio(bio, nullptr, nullptr, nullptr);
  BIO_free(bio);
  if (!infos) return;
  for (int i = 0; i < sk_X509_INFO_num(infos); ++i) {
    X509_INFO* info = sk_X509_INFO_value(infos, i);
    if (info->x509 && X509_up_ref(info->x509)) out.certificates.push_back(info->x509);
    if (info->crl && X509_CRL_up_ref(info->crl)) out.crls.push_back(info->crl);
  }
  sk_X509_INFO_pop_free(infos, X509_INFO_free);
}

bool add_all(X509_STORE* store, const Parsed& parsed) {
  for (X509* certificate : parsed.certificates)
    if (!X509_STORE_add_cert(store, certificate)) return false;
  for (X509_CRL* crl : parsed.crls)
    if (!X509_STORE_add_crl(store, crl)) return false;
  return true;
}

Store store_of(const Parsed& first, const Parsed* second = nullptr) {
  Store store(X509_STORE_new());
  if (!store || !add_all(store.get(), first) || (second && !add_all(store.get(), *second))) return {};
  // The flags curl gives a store it fills itself when the peer is verified
  // and no revocation list is set.
  X509_STORE_set_flags(store.get(), X509_V_FLAG_TRUSTED_FIRST | X509_V_FLAG_PARTIAL_CHAIN);
  return store;
}

// The built-in list, parsed on first use and kept for the life of the process.
struct BuiltIn {
  Parsed parsed;                // for stores that add a test's roots
  X509_STORE* store = nullptr;  // shared by every connection; never freed
};

const BuiltIn& built_in() {
  static const BuiltIn* const roots = [] {
    auto* made = new BuiltIn;
    parse(builtin_root_certificates(), made->parsed);
    ++parses;
    if (!made->parsed.empty()) made->store = store_of(made->parsed).release();
    return made;
  }();
  return *roots;
}

// The store for the built-in roots and `extra`. The last one made is kept:
// tests give the same root to client after client, and each would otherwise
// copy the whole built-in list again.
Store store_with(const std::string& extra) {
  static std::mutex mutex;  // guards the two below
  static std::string* const last_extra = new std::string;
  static X509_STORE* last = nullptr;
  std::lock_guard lock(mutex);
  if (last && *last_extra == extra && X509_STORE_up_ref(last)) return Store(last);
  const BuiltIn& roots = built_in();
  Parsed added;
  parse(extra, added);
  if (!roots.store || added.empty()) return {};
  Store made = store_of(roots.parsed, &added);
  if (!made || !X509_STORE_up_ref(made.get())) return {};
  X509_STORE_free(last);
  last = made.get();
  *last_extra = extra;
  return made;
}

// Called by curl for each new TLS connection (to the server or to an HTTPS
// proxy) before the handshake. The peer's chain is verified against the
// verify store alone; curl fills the SSL_CTX's own cert store later, and
// with no roots given to it that store stays empty.
CURLcode use_store(CURL*, void* ssl_ctx, void* store) {
  if (!store) return CURLE_SSL_CACERT_BADFILE;
  if (!SSL_CTX_set1_verify_cert_store(static_cast<SSL_CTX*>(ssl_ctx), static_cast<X509_STORE*>(store)))
    return CURLE_OUT_OF_MEMORY;
  return CURLE_OK;
}

class StoreTrust final : public CurlTrust {
 public:
  StoreTrust() {
    const BuiltIn& roots = built_in();
    if (roots.store && X509_STORE_up_ref(roots.store)) store_.reset(roots.store);
  }

  // Without a store (the roots did not parse) every connection fails.
  CURLcode apply(CURL* easy) override {
    CURLcode code = CURLE_OK;
    auto set = [&](CURLoption option, auto value) {
      if (code == CURLE_OK) code = curl_easy_setopt(easy, option, value);
    };
    set(CURLOPT_CAINFO, static_cast<char*>(nullptr));
    set(CURLOPT_CAPATH, static_cast<char*>(nullptr));
    set(CURLOPT_CAINFO_BLOB, static_cast<curl_blob*>(nullptr));
    set(CURLOPT_PROXY_CAINFO, static_cast<char*>(nullptr));
    set(CURLOPT_PROXY_CAPATH, static_cast<char*>(nullptr));
    set(CURLOPT_PROXY_CAINFO_BLOB, static_cast<curl_blob*>(nullptr));
    set(CURLOPT_SSL_CTX_FUNCTION, &use_store);
    set(CURLOPT_SSL_CTX_DATA, static_cast<void*>(store_.get()));
    return code == CURLE_OK && !store_ ? CURLE_SSL_CACERT_BADFILE : code;
  }

  // Only tests add roots: this transport then verifies against a store made
  // from the already parsed built-in certificates and the added ones.
  void add(std::string_view pem) override {
    extra_.push_back('\n');
    extra_.append(pem);
    store_ = store_with(extra_);
  }

 private:
  Store store_;  // what this transport's connections verify against
  std::string extra_;
};

bool curl_uses_this_openssl() {
  const curl_version_info_data* info = curl_version_info(CURLVERSION_NOW);
  if (!info || !info->ssl_version) return false;
  std::string ours = "OpenSSL/" + std::to_string(OPENSSL_VERSION_MAJOR) + ".";
  return std::string_view(info->ssl_version).starts_with(ours);
}

}  // namespace

std::unique_ptr<CurlTrust> make_curl_trust(HttpTrust trust) {
  if (trust == HttpTrust::system_roots) return make_blob_trust({});
  if (!curl_uses_this_openssl()) return make_blob_trust(std::string(builtin_root_certificates()));
  return std::make_unique<StoreTrust>();
}

std::optional<std::size_t> root_list_parses() {
  if (!curl_uses_this_openssl()) return std::nullopt;
  return parses.load();
}

}  // namespace launcher::core
