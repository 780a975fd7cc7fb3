#include "support/test_server.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <httplib.h>
#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/ecdsa.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <dirent.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "support/test_server_impl.hpp"
#include "support/wait.hpp"

namespace launcher::testing {

namespace {

[[noreturn]] void openssl_failed(const char* what) {
  throw std::runtime_error(std::string("test certificates: ") + what);
}

using PkeyPtr = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;
using X509Ptr = std::unique_ptr<X509, decltype(&X509_free)>;

// Builds the extension from its OpenSSL config text, such as "critical,CA:TRUE", with issuer and
// subject set in the context, which the hash and keyid values need.
void add_extension(X509* cert, X509* issuer, int nid, const char* value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
  if (!ext) openssl_failed("extension");
  X509_add_ext(cert, ext, -1);
  X509_EXTENSION_free(ext);
}

// Decodes the DER signature into r and s and reports whether both fill 32 bytes, the P-256 width.
// A signature that does not decode counts as short, so the caller signs again.
bool full_width_signature(const X509* cert) {
  const ASN1_BIT_STRING* bits = nullptr;
  X509_get0_signature(&bits, nullptr, cert);
  const unsigned char* der = ASN1_STRING_get0_data(bits);
  std::unique_ptr<ECDSA_SIG, decltype(&ECDSA_SIG_free)> sig(
      d2i_ECDSA_SIG(nullptr, &der, ASN1_STRING_length(bits)), ECDSA_SIG_free);
  if (!sig) return false;
  const BIGNUM* r = nullptr;
  const BIGNUM* s = nullptr;
  ECDSA_SIG_get0(sig.get(), &r, &s);
  return BN_num_bytes(r) == 32 && BN_num_bytes(s) == 32;
}

// With a null issuer the certificate signs itself; ca chooses the root's extensions, otherwise the
// server's.
X509Ptr make_certificate(const char* common_name, EVP_PKEY* key, X509* issuer, EVP_PKEY* issuer_key,
                         long serial, bool ca, std::string_view revocation_url = {}) {
  X509Ptr cert(X509_new(), X509_free);
  if (!cert) openssl_failed("X509_new");
  // Version value 2 means X.509 v3, which extensions require.
  X509_set_version(cert.get(), 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), serial);
  // Valid from an hour before now until seven days ahead.
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
  X509_gmtime_adj(X509_getm_notAfter(cert.get()), 7 * 24 * 3600);
  X509_set_pubkey(cert.get(), key);
  X509_NAME* name = X509_get_subject_name(cert.get());
  X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>("Launcher tests"), -1, -1, 0);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(common_name),
                             -1, -1, 0);
  X509* signer = issuer ? issuer : cert.get();
  X509_set_issuer_name(cert.get(), X509_get_subject_name(signer));
  add_extension(cert.get(), signer, NID_subject_key_identifier, "hash");
  if (ca) {
    add_extension(cert.get(), signer, NID_basic_constraints, "critical,CA:TRUE");
    add_extension(cert.get(), signer, NID_key_usage, "critical,keyCertSign,cRLSign");
  } else {
    add_extension(cert.get(), signer, NID_authority_key_identifier, "keyid:always");
    add_extension(cert.get(), signer, NID_basic_constraints, "critical,CA:FALSE");
    add_extension(cert.get(), signer, NID_key_usage, "critical,digitalSignature");
    add_extension(cert.get(), signer, NID_ext_key_usage, "serverAuth");
    add_extension(cert.get(), signer, NID_subject_alt_name, "DNS:localhost,IP:127.0.0.1,IP:::1");
    if (!revocation_url.empty()) {
      const std::string url(revocation_url);
      // One URL serves as both the CRL distribution point and the OCSP responder.
      add_extension(cert.get(), signer, NID_crl_distribution_points, ("URI:" + url).c_str());
      add_extension(cert.get(), signer, NID_info_access, ("OCSP;URI:" + url).c_str());
    }
  }
  // Wine's crypt32 refuses a valid ECDSA signature whose r or s is shorter
  // than the curve's 32 bytes (about one signature in 128): signing again
  // draws a new nonce.
  for (int attempt = 0;; ++attempt) {
    if (X509_sign(cert.get(), issuer_key, EVP_sha256()) == 0) openssl_failed("X509_sign");
    // Stops at the first full-width signature or after the 65th signing (attempt 0 to 64), keeping
    // the last signature either way.
    if (full_width_signature(cert.get()) || attempt == 64) break;
  }
  return cert;
}

// Serializes through an in-memory BIO; the string copies the buffer before BIO_free releases it.
std::string to_pem(X509* cert) {
  BIO* bio = BIO_new(BIO_s_mem());
  PEM_write_bio_X509(bio, cert);
  char* data = nullptr;
  long size = BIO_get_mem_data(bio, &data);
  std::string pem(data, static_cast<std::size_t>(size));
  BIO_free(bio);
  return pem;
}

std::string to_pem(EVP_PKEY* key) {
  BIO* bio = BIO_new(BIO_s_mem());
  PEM_write_bio_PrivateKey(bio, key, nullptr, nullptr, 0, nullptr, nullptr);
  char* data = nullptr;
  long size = BIO_get_mem_data(bio, &data);
  std::string pem(data, static_cast<std::size_t>(size));
  BIO_free(bio);
  return pem;
}

X509Ptr cert_from_pem(const std::string& pem) {
  BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
  X509Ptr cert(PEM_read_bio_X509(bio, nullptr, nullptr, nullptr), X509_free);
  BIO_free(bio);
  if (!cert) openssl_failed("PEM_read_bio_X509");
  return cert;
}

PkeyPtr key_from_pem(const std::string& pem) {
  BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
  PkeyPtr key(PEM_read_bio_PrivateKey(bio, nullptr, nullptr, nullptr), EVP_PKEY_free);
  BIO_free(bio);
  if (!key) openssl_failed("PEM_read_bio_PrivateKey");
  return key;
}

// Ends every connection this process accepted on `port`, so a stopping
// server does not wait for idle keep-alive connections that clients still hold.
void shut_down_accepted(std::uint16_t port) {
  // Descriptor numbers are collected first and probed only after closedir, and the directory's own
  // descriptor is skipped.
  DIR* dir = ::opendir("/proc/self/fd");
  if (!dir) return;
  std::vector<int> fds;
  while (dirent* entry = ::readdir(dir)) {
    if (entry->d_name[0] == '.') continue;
    int fd = std::atoi(entry->d_name);
    if (fd != ::dirfd(dir)) fds.push_back(fd);
  }
  ::closedir(dir);
  for (int fd : fds) {
    sockaddr_in local{}, peer{};
    socklen_t local_len = sizeof local, peer_len = sizeof peer;
    // Keeps only IPv4 sockets bound locally to the server's port.
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &local_len) != 0 ||
        local.sin_family != AF_INET || ntohs(local.sin_port) != port)
      continue;
    // The listening socket has no peer, so getpeername fails and it is left alone. Accepted
    // connections get shutdown rather than close, so cpp-httplib still closes their descriptors
    // itself.
    if (::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &peer_len) != 0) continue;
    ::shutdown(fd, SHUT_RDWR);
  }
}

}  // namespace

// Makes two fresh P-256 keys. The root signs itself with serial 1 and then signs the server
// certificate with serial 2; only the server's key leaves as PEM.
TestCertificates TestCertificates::generate(std::string_view revocation_url) {
  PkeyPtr ca_key(EVP_EC_gen("P-256"), EVP_PKEY_free);
  PkeyPtr server_key(EVP_EC_gen("P-256"), EVP_PKEY_free);
  if (!ca_key || !server_key) openssl_failed("EVP_EC_gen");
  X509Ptr ca = make_certificate("Launcher test root", ca_key.get(), nullptr, ca_key.get(), 1, true);
  X509Ptr server =
      make_certificate("localhost", server_key.get(), ca.get(), ca_key.get(), 2, false, revocation_url);
  return {to_pem(ca.get()), to_pem(server.get()), to_pem(server_key.get())};
}

namespace {

// Writes the pieces of a scripted response, keeping count for drop_after.
class PieceWriter final : public ResponseStream {
 public:
  PieceWriter(httplib::DataSink& sink, StopSignal& stop, std::optional<std::uint64_t> drop_after)
      : sink_(sink), stop_(stop), drop_after_(drop_after) {}

  // With drop_after 10 and 6 bytes already written, an 8-byte write sends 4 bytes, marks the
  // writer dropped and returns false. Every later write returns false at once, and a write that
  // exactly fills the room also drops.
  bool write(std::string_view bytes) override {
    if (dropped_) return false;
    if (drop_after_) {
      std::uint64_t room = *drop_after_ - written_;
      if (bytes.size() >= room) {
        if (room > 0 && !sink_.write(bytes.data(), room)) return false;
        written_ += room;
        dropped_ = true;
        return false;
      }
    }
    if (!bytes.empty() && !sink_.write(bytes.data(), bytes.size())) return false;
    written_ += bytes.size();
    return true;
  }
  bool sleep(std::chrono::milliseconds duration) override { return stop_.sleep(duration); }

  std::uint64_t written() const { return written_; }
  bool dropped() const { return dropped_; }

 private:
  httplib::DataSink& sink_;
  StopSignal& stop_;
  std::optional<std::uint64_t> drop_after_;
  std::uint64_t written_ = 0;
  bool dropped_ = false;
};

// cpp-httplib on 127.0.0.1; requests go to the Impl's routes.
class HttpTransport final : public ServerTransport {
 public:
  HttpTransport(TestServer::Scheme scheme, std::string_view revocation_url, TestServer::Impl& impl,
                TestCertificates& certificates, std::uint16_t& port);
  ~HttpTransport() override;

 private:
  void handle(const httplib::Request& req, httplib::Response& res);

  TestServer::Impl& impl_;
  StopSignal& stop;
  std::unique_ptr<httplib::Server> server_;
  std::uint16_t port_ = 0;
  std::thread thread_;
};

void HttpTransport::handle(const httplib::Request& req, httplib::Response& res) {
  ServerRequest request;
  request.method = req.method;
  request.path = req.path;
  request.target = req.target;
  request.version = req.version;
  for (const auto& [name, value] : req.headers) request.headers.emplace_back(name, value);
  request.body = req.body;
  request.remote_port = req.remote_port;

  // dispatch records the request before any delay, so the request is logged even when the pause is
  // cut short.
  ServerResponse response = impl_.dispatch(request);

  // A stop during the pause ends the exchange with a bare 503 instead of the scripted response.
  if (response.delay_before_head.count() > 0 && !stop.sleep(response.delay_before_head)) {
    res.status = 503;
    return;
  }

  res.status = response.status;
  std::string content_type = "application/octet-stream";
  std::optional<std::uint64_t> declared = response.declared_length;
  // Content-Type and Content-Length are kept out of the header list because cpp-httplib sets them
  // itself. A Content-Length header counts only when declared_length is unset: declared_length 10
  // with Content-Length 20 announces 10.
  for (auto& [name, value] : response.headers) {
    if (iequals(name, "Content-Type")) {
      content_type = value;
    } else if (iequals(name, "Content-Length")) {
      if (!declared) declared = std::stoull(value);
    } else {
      res.set_header(name, value);
    }
  }

  // chunks takes precedence over body; a non-empty body becomes the single piece, and total sums
  // the piece sizes.
  std::vector<std::string> pieces = std::move(response.chunks);
  if (pieces.empty() && !response.body.empty()) pieces.push_back(std::move(response.body));
  std::uint64_t total = 0;
  for (const auto& piece : pieces) total += piece.size();

  // A fixed body that drops mid-way still announces its real length.
  if (!declared && response.drop_after && !response.chunked && !response.stream) declared = total;
  // Only a response with no stream, no chunking, no declared length and at most one piece goes out
  // as ordinary content, as ServerResponse::text(200, "hello") does.
  bool plain = !response.stream && !response.chunked && !declared && pieces.size() <= 1;
  if (plain) {
    res.set_content(pieces.empty() ? std::string() : std::move(pieces.front()), content_type);
    return;
  }

  // The provider callback can run after handle returns, so Script holds its own copies of
  // everything the callback needs, shared through a shared_ptr.
  struct Script {
    std::vector<std::string> pieces;
    std::function<bool(ResponseStream&)> stream;
    std::chrono::milliseconds pause;
    std::optional<std::uint64_t> drop_after;
    std::optional<std::uint64_t> declared;
    bool done = false;
  };
  auto script =
      std::make_shared<Script>(Script{std::move(pieces), std::move(response.stream),
                                      response.delay_between_chunks, response.drop_after, declared});
  StopSignal* stop_signal = &stop;
  // Writes everything on the first call; answering false closes the connection.
  auto write_all = [script, stop_signal](httplib::DataSink& sink) {
    // A repeat call finds done set and returns false, so the body is written only once.
    if (script->done) return false;
    script->done = true;
    PieceWriter writer(sink, *stop_signal, script->drop_after);
    if (script->stream) {
      if (!script->stream(writer) || writer.dropped()) return false;
    } else {
      for (std::size_t i = 0; i < script->pieces.size(); ++i) {
        // The pause falls between pieces, never before the first one, and a stop during it closes
        // the connection.
        if (i > 0 && script->pause.count() > 0 && !stop_signal->sleep(script->pause)) return false;
        if (!writer.write(script->pieces[i])) return false;
      }
    }
    // With a declared length the callback succeeds only when at least that many bytes went out.
    // Declared 100 with 40 sent returns false and the connection closes, which is how a short body
    // ends. Without a declared length, sink.done ends the chunked body.
    if (script->declared) return writer.written() >= *script->declared;
    sink.done();
    return true;
  };

  if (declared) {
    // A declared length of zero with no pieces and no stream needs no provider, so empty content
    // is set directly.
    if (*declared == 0 && total == 0 && !script->stream) {
      res.set_content("", content_type);
      return;
    }
    // The fixed-length provider announces *declared as Content-Length, whatever the pieces add up
    // to. Without a declared length the body goes chunked, which also covers a stream that sets
    // neither declared_length nor chunked.
    res.set_content_provider(
        static_cast<std::size_t>(*declared), content_type,
        [write_all](std::size_t, std::size_t, httplib::DataSink& sink) { return write_all(sink); });
  } else {
    res.set_chunked_content_provider(
        content_type, [write_all](std::size_t, httplib::DataSink& sink) { return write_all(sink); });
  }
}

HttpTransport::HttpTransport(TestServer::Scheme scheme, std::string_view revocation_url,
                             TestServer::Impl& impl, TestCertificates& certificates, std::uint16_t& port)
    : impl_(impl), stop(impl.stop) {
  // For https the certificates are generated into TestServer's member first, then parsed back into
  // the OpenSSL objects the SSL server is built from.
  if (scheme == TestServer::Scheme::https) {
    certificates = TestCertificates::generate(revocation_url);
    X509Ptr cert = cert_from_pem(certificates.server_cert_pem);
    PkeyPtr key = key_from_pem(certificates.server_key_pem);
    server_ = std::make_unique<httplib::SSLServer>(cert.get(), key.get());
  } else {
    server_ = std::make_unique<httplib::Server>();
  }
  httplib::Server& server = *server_;
  if (!server.is_valid()) throw std::runtime_error("test server: could not set up");
  server.set_tcp_nodelay(true);
  // Clients keep connections as long as they like; stopping ends them.
  server.set_keep_alive_timeout(60);
  server.set_keep_alive_max_count(100000);
  server.set_read_timeout(5);
  server.set_write_timeout(5);
  // Every listed method on any path goes to handle, so routing by path happens in dispatch, not in
  // cpp-httplib.
  auto handler = [this](const httplib::Request& req, httplib::Response& res) { handle(req, res); };
  const std::string any = "(.*)";
  server.Get(any, handler);
  server.Post(any, handler);
  server.Put(any, handler);
  server.Patch(any, handler);
  server.Delete(any, handler);
  server.Options(any, handler);

  // Returns the kernel-chosen port; zero or a negative value means binding failed.
  int bound = server.bind_to_any_port("127.0.0.1");
  if (bound <= 0) throw std::runtime_error("test server: could not bind 127.0.0.1");
  // The port goes both to the caller and to port_, which the destructor passes to
  // shut_down_accepted.
  port = port_ = static_cast<std::uint16_t>(bound);
  thread_ = std::thread([this] { server_->listen_after_bind(); });
  // The constructor returns only once the listen loop is running, so a test can connect right
  // away.
  wait_until([&] { return server.is_running(); });
}

HttpTransport::~HttpTransport() {
  // Stopping first prevents new accepts. Shutting down the idle keep-alive connections lets their
  // threads end, and only after that is the listen thread joined.
  server_->stop();
  shut_down_accepted(port_);
  if (thread_.joinable()) thread_.join();
}

}  // namespace

std::unique_ptr<ServerTransport> start_transport(TestServer::Scheme scheme, std::string_view revocation_url,
                                                 TestServer::Impl& impl, TestCertificates& certificates,
                                                 std::uint16_t& port) {
  return std::make_unique<HttpTransport>(scheme, revocation_url, impl, certificates, port);
}

// ---------------------------------------------------------------------------

namespace {

int listen_loopback(std::uint16_t& port) {
  // Binding port 0 lets the kernel choose, and getsockname reads the chosen port back. The backlog
  // is 64.
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) throw std::runtime_error("socket failed");
  int one = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = 0;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 64) != 0) {
    ::close(fd);
    throw std::runtime_error("bind/listen failed");
  }
  socklen_t len = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  port = ntohs(addr.sin_port);
  return fd;
}

}  // namespace

std::string RawConnection::read_head() {
  char buffer[4096];
  while (true) {
    // Bytes past the blank line stay in pending_ for the next call. A peer that closes before
    // sending a complete head yields an empty string.
    auto end = pending_.find("\r\n\r\n");
    if (end != std::string::npos) {
      std::string head = pending_.substr(0, end + 4);
      pending_.erase(0, end + 4);
      return head;
    }
    ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
    if (n <= 0) return {};
    pending_.append(buffer, static_cast<std::size_t>(n));
  }
}

bool RawConnection::write(std::string_view bytes) {
  while (!bytes.empty()) {
    // Loops over partial sends and retries on EINTR. MSG_NOSIGNAL turns a closed peer into an
    // error return instead of a SIGPIPE.
    ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// shutdown ends both directions but leaves the descriptor open.
void RawConnection::close() { ::shutdown(fd_, SHUT_RDWR); }

// Each poll waits only for the time left, so the whole call never runs past limit. Any data that
// arrives is read and discarded; only EOF or a receive error counts as closed.
bool RawConnection::wait_closed(std::chrono::milliseconds limit) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  char buffer[4096];
  while (true) {
    auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd p{fd_, POLLIN, 0};
    int ready = ::poll(&p, 1, static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return false;
    ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
    if (n <= 0) return true;
  }
}

RawServer::RawServer(ConnectionHandler handler) : handler_(std::move(handler)) {
  listen_fd_ = listen_loopback(port_);
  acceptor_ = std::thread([this] { run(); });
}

// accept fails once the destructor shuts the listening socket down, and that failure ends the
// loop. EINTR and ECONNABORTED are retried instead.
void RawServer::run() {
  while (!stopping_) {
    int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) {
      if (errno == EINTR || errno == ECONNABORTED) continue;
      return;
    }
    // A connection accepted while stopping is closed without being served.
    if (stopping_) {
      ::close(fd);
      return;
    }
    int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    // connections_ counts accepted connections; each one is wrapped in its own RawConnection and
    // handed to handler_ through accepted_.
    ++connections_;
    accepted_.serve(fd, [this](std::intptr_t socket) {
      RawConnection connection(static_cast<int>(socket));
      handler_(connection);
    });
  }
}

RawServer::~RawServer() {
  // The flag is set before the shutdown so that run, woken by the failing accept, returns. The
  // listening socket is closed only after the join, and open connections are closed last.
  stopping_ = true;
  ::shutdown(listen_fd_, SHUT_RDWR);
  acceptor_.join();
  ::close(listen_fd_);
  accepted_.close_all();
}

// The port was free when bound and is released on return, so connections to it are refused until
// something else takes it.
std::uint16_t unused_port() {
  std::uint16_t port = 0;
  int fd = listen_loopback(port);
  ::close(fd);
  return port;
}

}  // namespace launcher::testing
