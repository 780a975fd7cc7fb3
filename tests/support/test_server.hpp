#pragma once
// Local servers for network tests: everything listens on 127.0.0.1 with an
// ephemeral port and lives inside the test process. A Windows test under Wine
// has them served by a Linux program on its behalf (support/hub_link.hpp),
// with the routes and handlers still its own.
//
// TestServer: HTTP or HTTPS (cpp-httplib) with scripted routes.
//
//   launcher::testing::TestServer server;                       // or {Scheme::https}
//   server.serve("GET", "/file", ServerResponse::text(200, "hello"));
//   server.route("POST", "/api", [](const ServerRequest& req, ServerResponse& res) {
//     res.status = req.header("Authorization") ? 200 : 401;
//     res.body = R"({"ok":true})";
//     res.set_header("Content-Type", "application/json");
//   });
//   server.redirect_chain("/hop", 6, "/file");                   // /hop/0 -> ... -> /file
//   client.add_trusted_root_pem(server.certificates().ca_pem);   // for https
//   auto seen = server.requests();                               // every request, in order
//
// A response can lie about its length (declared_length), arrive as chunks of
// chosen sizes (chunks + chunked), pause (delay_before_head,
// delay_between_chunks), drop the connection mid-body (drop_after) or write
// its body itself (stream). RawServer hands over the socket for answers HTTP
// framing cannot express (no answer at all, a malformed head).
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "support/connection_set.hpp"

namespace launcher::testing {

// A test root and a server certificate it signs, for "localhost",
// 127.0.0.1 and ::1; generated with OpenSSL when asked for. Given a
// revocation URL, the server certificate names it as its revocation list's
// distribution point and as its OCSP responder.
struct TestCertificates {
  std::string ca_pem;
  std::string server_cert_pem;
  std::string server_key_pem;

  static TestCertificates generate(std::string_view revocation_url = {});
};

using HeaderList = std::vector<std::pair<std::string, std::string>>;

struct ServerRequest {
  std::string method;
  std::string path;     // without the query
  std::string target;   // as sent on the request line
  std::string version;  // "HTTP/1.1"
  HeaderList headers;   // in arrival order
  std::string body;
  int remote_port = 0;  // tells connections apart: the same port is the same connection

  // The first header of that name (ASCII case ignored).
  std::optional<std::string> header(std::string_view name) const;
};

// Writes a streamed body; for chunked responses each write is one chunk.
class ResponseStream {
 public:
  virtual ~ResponseStream() = default;
  // False once the peer is gone or the server stops.
  virtual bool write(std::string_view bytes) = 0;
  // Sleeps unless the server stops first (then false).
  virtual bool sleep(std::chrono::milliseconds duration) = 0;
};

struct ServerResponse {
  int status = 200;
  HeaderList headers;  // a Content-Length here counts as declared_length
  std::string body;
  // Body pieces written one by one (used instead of body when not empty).
  std::vector<std::string> chunks;
  // Transfer-Encoding: chunked, one chunk per piece (or per stream write).
  bool chunked = false;
  // The Content-Length to announce when it must differ from what is sent; a
  // body shorter than it ends with the connection closed.
  std::optional<std::uint64_t> declared_length;
  std::chrono::milliseconds delay_before_head{0};
  std::chrono::milliseconds delay_between_chunks{0};
  // Close the connection once this many body bytes are out.
  std::optional<std::uint64_t> drop_after;
  // Writes the body itself (after the head); false closes the connection.
  // Without declared_length or chunked, the body is sent chunked.
  std::function<bool(ResponseStream&)> stream;

  void set_header(std::string name, std::string value);

  static ServerResponse text(int status, std::string body, std::string content_type = "text/plain");
  static ServerResponse json(int status, std::string body);
  static ServerResponse redirect(int status, std::string location);
};

using Handler = std::function<void(const ServerRequest&, ServerResponse&)>;

class TestServer {
 public:
  enum class Scheme { http, https };

  // Starts listening at once; unknown routes answer 404. revocation_url: see
  // TestCertificates (https only).
  explicit TestServer(Scheme scheme = Scheme::http, std::string_view revocation_url = {});
  ~TestServer();
  TestServer(const TestServer&) = delete;
  TestServer& operator=(const TestServer&) = delete;

  // Exact path match (without query); a later route for the same method and
  // path replaces the earlier one. Handlers run on the server's threads.
  void route(std::string method, std::string path, Handler handler);
  void serve(std::string method, std::string path, ServerResponse response);
  // Every request goes to this handler whatever its method and path (for a
  // server that answers on another process's behalf).
  void route_everything(Handler handler);
  // /prefix/0 redirects to /prefix/1 ... /prefix/(hops-1) redirects to target.
  void redirect_chain(const std::string& prefix, int hops, const std::string& target, int status = 302);

  std::uint16_t port() const { return port_; }
  bool https() const { return scheme_ == Scheme::https; }
  // "http://127.0.0.1:PORT" + path (https on Windows: "https://localhost:PORT")
  std::string url(std::string_view path = "/") const;
  // Only for Scheme::https.
  const TestCertificates& certificates() const { return certificates_; }

  std::vector<ServerRequest> requests() const;
  std::size_t request_count() const;
  void clear_requests();

  // Interruptible pause for handlers; false once the server stops.
  bool sleep(std::chrono::milliseconds duration);

  struct Impl;

 private:
  Scheme scheme_;
  TestCertificates certificates_;
  std::unique_ptr<Impl> impl_;
  std::uint16_t port_ = 0;
};

// A plain TCP server that gives each connection to a handler of its own.
class RawConnection {
 public:
  explicit RawConnection(int fd) : fd_(fd) {}
  // The request head up to and including the blank line ("" on EOF).
  std::string read_head();
  bool write(std::string_view bytes);
  void close();
  // Waits until the peer closes (true) or the limit passes; the server's own
  // stop counts as a close, so a handler that waits here never holds it up.
  bool wait_closed(std::chrono::milliseconds limit);
  int fd() const { return fd_; }

 private:
  int fd_;  // on Windows: the link to the Linux side, which owns the socket
  std::string pending_;
};

class RawServer {
 public:
  using ConnectionHandler = std::function<void(RawConnection&)>;
  explicit RawServer(ConnectionHandler handler);
  ~RawServer();
  RawServer(const RawServer&) = delete;
  RawServer& operator=(const RawServer&) = delete;

  std::uint16_t port() const { return port_; }
  std::string url(std::string_view path = "/") const;
  int connections() const { return connections_.load(); }

 private:
  void run();

  ConnectionHandler handler_;
  int listen_fd_ = -1;
  int hub_fd_ = -1;  // Windows: the control link to the Linux side that listens
  std::uint16_t port_ = 0;
  std::atomic<int> connections_{0};
  std::atomic<bool> stopping_{false};
  ConnectionSet accepted_;
  std::thread acceptor_;
};

// A port on 127.0.0.1 that nothing listens on (for refused connections).
std::uint16_t unused_port();

}  // namespace launcher::testing
