// Under Wine the servers are served by the Linux test-server-hub (tests/hub):
// it listens, frames HTTP and speaks TLS, and asks this process over callback
// connections what each request gets, so routes and handlers stay the test's.
#include <winsock2.h>

#include <atomic>
#include <functional>
#include <stdexcept>
#include <thread>

#include "support/hub_link.hpp"
#include "support/test_server.hpp"
#include "support/test_server_impl.hpp"

namespace launcher::testing {

namespace {

// Accepts the hub's callback connections, each on a thread of its own.
class CallbackListener {
 public:
  // The listener is open and the accept thread running before the constructor returns, so port()
  // can be handed to the hub at once.
  explicit CallbackListener(std::function<void(std::intptr_t)> serve) : serve_(std::move(serve)) {
    listener_ = hub::listen_loopback(port_);
    if (listener_ < 0) throw std::runtime_error("test server: cannot listen for the hub's callbacks");
    acceptor_ = std::thread([this] { run(); });
  }
  // Closing the listener makes the blocked accept fail, which ends run. Links still being served
  // are closed only after the join.
  ~CallbackListener() {
    stopping_ = true;
    hub::close_socket(listener_);
    acceptor_.join();
    links_.close_all();
  }
  std::uint16_t port() const { return port_; }

 private:
  void run() {
    while (!stopping_) {
      std::intptr_t link = hub::accept_connection(listener_);
      // A negative link means the listener was closed or failed, and either one ends the loop.
      if (link < 0) return;
      links_.serve(link, [this](std::intptr_t link) {
        try {
          serve_(link);
        } catch (const std::exception&) {
          // The hub sees the link close and answers the client itself.
        }
      });
    }
  }

  std::function<void(std::intptr_t)> serve_;
  std::intptr_t listener_ = -1;
  std::uint16_t port_ = 0;
  std::atomic<bool> stopping_{false};
  ConnectionSet links_;
  std::thread acceptor_;
};

// Returns true only when the question is sent and the reply is an answer frame carrying a true
// flag. A lost link or any other reply reads as false.
bool ask_flag(std::intptr_t link, const hub::Writer& question) {
  if (!hub::send_frame(link, question)) return false;
  auto reply = hub::receive_frame(link);
  return reply && reply->kind() == hub::answer && reply->flag();
}

// A body written through the hub, which writes it to the real connection.
class RelayedStream final : public ResponseStream {
 public:
  explicit RelayedStream(std::intptr_t link) : link_(link) {}
  bool write(std::string_view bytes) override {
    // Each write and each sleep is one question to the hub, and its answer says whether the peer
    // and the server are still there.
    return ask_flag(link_, hub::Writer(hub::stream_write).text(bytes));
  }
  bool sleep(std::chrono::milliseconds duration) override {
    return ask_flag(link_,
                    hub::Writer(hub::stream_sleep).number(static_cast<std::uint64_t>(duration.count())));
  }

 private:
  std::intptr_t link_;
};

class HubTransport final : public ServerTransport {
 public:
  // callbacks_ is already listening when this body runs, so its port goes into the open request
  // together with the revocation URL. The reply carries the public port, then the CA, certificate
  // and key PEMs in that order.
  HubTransport(TestServer::Scheme scheme, std::string_view revocation_url, TestServer::Impl& impl,
               TestCertificates& certificates, std::uint16_t& port)
      : impl_(impl), callbacks_([this](std::intptr_t link) { serve(link); }) {
    const char kind = scheme == TestServer::Scheme::https ? hub::open_https : hub::open_http;
    hub::Reader opened =
        hub::open_at_hub(control_, hub::Writer(kind).number(callbacks_.port()).text(revocation_url));
    port = static_cast<std::uint16_t>(opened.number());
    certificates.ca_pem = opened.text();
    certificates.server_cert_pem = opened.text();
    certificates.server_key_pem = opened.text();
  }
  // The hub is told to stop first. callbacks_, the last member, is destroyed right after this body
  // and closes its links.
  ~HubTransport() override { hub::stop_at_hub(control_); }

 private:
  // Each callback link carries one exchange: a request frame, then a response frame. For a stream
  // it continues with the hub's go signal, the relayed writes and a final stream_end frame
  // carrying the stream's result.
  void serve(std::intptr_t link) {
    ServerRequest request = [&] {
      hub::Reader asked = hub::expect(hub::receive_frame(link), hub::request);
      return hub::read_request(asked);
    }();
    ServerResponse response = impl_.dispatch(request);
    hub::Writer answer(hub::response);
    hub::write_response(answer, response);
    // The exchange ends here when there is no stream or the response could not be sent.
    if (!hub::send_frame(link, answer) || !response.stream) return;
    hub::expect(hub::receive_frame(link), hub::stream_go);
    RelayedStream out(link);
    const bool ok = response.stream(out);
    hub::send_frame(link, hub::Writer(hub::stream_end).flag(ok));
  }

  TestServer::Impl& impl_;
  std::intptr_t control_ = -1;
  CallbackListener callbacks_;
};

}  // namespace

std::unique_ptr<ServerTransport> start_transport(TestServer::Scheme scheme, std::string_view revocation_url,
                                                 TestServer::Impl& impl, TestCertificates& certificates,
                                                 std::uint16_t& port) {
  return std::make_unique<HubTransport>(scheme, revocation_url, impl, certificates, port);
}

// ---------------------------------------------------------------------------
// RawServer: fd_ of a RawConnection is the callback link; every call is one
// question to the hub, which owns the real socket.

std::string RawConnection::read_head() {
  // Returns an empty string when the link fails or the reply is not an answer, as EOF does on
  // Linux.
  if (!hub::send_frame(fd_, hub::Writer(hub::raw_read_head))) return {};
  auto reply = hub::receive_frame(fd_);
  return reply && reply->kind() == hub::answer ? reply->text() : std::string();
}

bool RawConnection::write(std::string_view bytes) {
  return ask_flag(fd_, hub::Writer(hub::raw_write).text(bytes));
}

// No reply is awaited.
void RawConnection::close() { hub::send_frame(fd_, hub::Writer(hub::raw_close)); }

bool RawConnection::wait_closed(std::chrono::milliseconds limit) {
  return ask_flag(fd_, hub::Writer(hub::raw_wait_closed).number(static_cast<std::uint64_t>(limit.count())));
}

// The callback listener must exist before open_raw so the hub knows where to call back. If opening
// fails, the listener is closed before the exception propagates.
RawServer::RawServer(ConnectionHandler handler) : handler_(std::move(handler)) {
  std::uint16_t callback_port = 0;
  std::intptr_t listener = hub::listen_loopback(callback_port);
  if (listener < 0) throw std::runtime_error("raw server: cannot listen for the hub's callbacks");
  listen_fd_ = static_cast<int>(listener);
  std::intptr_t control = -1;
  try {
    hub::Reader opened = hub::open_at_hub(control, hub::Writer(hub::open_raw).number(callback_port));
    port_ = static_cast<std::uint16_t>(opened.number());
  } catch (...) {
    hub::close_socket(listener);
    throw;
  }
  hub_fd_ = static_cast<int>(control);
  // The hub's first callback waits in the backlog until this runs.
  acceptor_ = std::thread([this] { run(); });
}

void RawServer::run() {
  while (!stopping_) {
    std::intptr_t link = hub::accept_connection(listen_fd_);
    if (link < 0) return;
    ++connections_;
    accepted_.serve(link, [this](std::intptr_t link) {
      // Each link must open with a raw_connection hello; any other first frame drops the link
      // without running the handler. raw_done tells the hub that the handler has finished.
      if (auto hello = hub::receive_frame(link); hello && hello->kind() == hub::raw_connection) {
        RawConnection connection(static_cast<int>(link));
        handler_(connection);
        hub::send_frame(link, hub::Writer(hub::raw_done));
      }
    });
  }
}

RawServer::~RawServer() {
  stopping_ = true;
  // The hub is stopped first. Closing the listener then wakes accept, so run returns and can be
  // joined.
  if (hub_fd_ >= 0) hub::stop_at_hub(hub_fd_);
  hub::close_socket(listen_fd_);
  acceptor_.join();
  accepted_.close_all();
}

// Binds a loopback port and releases it at once.
std::uint16_t unused_port() {
  std::uint16_t port = 0;
  std::intptr_t s = hub::listen_loopback(port);
  if (s < 0) throw std::runtime_error("unused_port: cannot listen");
  hub::close_socket(s);
  return port;
}

}  // namespace launcher::testing
