// test-server-hub PORT_FILE
//
// Serves the local test servers of Windows tests running under Wine: for each
// control connection it starts a TestServer, RawServer or TestProxy here on
// 127.0.0.1 and asks the test process, over callback connections, what each
// request gets (support/hub_link.hpp); a GeneratedFileServer makes its bodies
// here, unasked. Writes its own port to PORT_FILE once it
// listens and serves until it is killed.
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

#include "support/generated_files.hpp"
#include "support/hub_link.hpp"
#include "support/test_proxy.hpp"
#include "support/test_server.hpp"

namespace {

using namespace launcher::testing;

// One callback connection to the test process, closed when the last user goes.
struct Link {
  // A negative socket marks a failed connect; callers test for it, and the destructor then closes
  // nothing.
  explicit Link(std::uint16_t port) : socket(hub::connect_loopback(port)) {}
  ~Link() {
    if (socket >= 0) hub::close_socket(socket);
  }
  // Not copyable, so the socket is closed exactly once.
  Link(const Link&) = delete;
  Link& operator=(const Link&) = delete;
  std::intptr_t socket;
};

// Sends an answer frame carrying one flag and reports whether the send worked.
bool answer_flag(std::intptr_t socket, bool value) {
  return hub::send_frame(socket, hub::Writer(hub::answer).flag(value));
}

// Asks the test process for the answer; its body stream, if any, is written
// here piece by piece as the test produces it.
Handler relay(std::uint16_t callback_port) {
  // Each request opens its own link. It is held by a shared_ptr because the stream function set
  // below can run after this call returns, and that function keeps the link open for as long as it
  // lives.
  return [callback_port](const ServerRequest& request, ServerResponse& response) {
    auto link = std::make_shared<Link>(callback_port);
    hub::Writer asked(hub::request);
    hub::write_request(asked, request);
    std::optional<hub::Reader> answered;
    if (link->socket >= 0 && hub::send_frame(link->socket, asked))
      answered = hub::receive_frame(link->socket);
    // A failed connect, a failed send, no reply or a reply of another kind all give a 502 instead
    // of the test's answer.
    if (!answered || answered->kind() != hub::response) {
      response = ServerResponse::text(502, "test server hub: the test process did not answer");
      return;
    }
    bool has_stream = false;
    response = hub::read_response(*answered, has_stream);
    if (!has_stream) return;
    // The stream sends stream_go and then obeys the test one frame at a time: a write forwards
    // text and a sleep waits the given milliseconds, each answered with its success; an end
    // returns its flag; a lost link or an unknown frame kind ends the stream with false.
    response.stream = [link](ResponseStream& out) {
      if (!hub::send_frame(link->socket, hub::Writer(hub::stream_go))) return false;
      for (;;) {
        auto step = hub::receive_frame(link->socket);
        if (!step) return false;
        switch (step->kind()) {
          case hub::stream_write:
            if (!answer_flag(link->socket, out.write(step->text()))) return false;
            break;
          case hub::stream_sleep:
            if (!answer_flag(link->socket, out.sleep(std::chrono::milliseconds(step->number()))))
              return false;
            break;
          case hub::stream_end: return step->flag();
          default: return false;
        }
      }
    };
  };
}

RawServer::ConnectionHandler relay_raw(std::uint16_t callback_port) {
  // The link lives as long as this raw connection. After announcing raw_connection, the hub does
  // what each frame asks until the link fails or an unknown kind arrives.
  return [callback_port](RawConnection& connection) {
    Link link(callback_port);
    if (link.socket < 0 || !hub::send_frame(link.socket, hub::Writer(hub::raw_connection))) return;
    for (;;) {
      auto step = hub::receive_frame(link.socket);
      if (!step) return;
      switch (step->kind()) {
        case hub::raw_read_head:
          // The connection's head is sent back as text, not as a flag.
          hub::send_frame(link.socket, hub::Writer(hub::answer).text(connection.read_head()));
          break;
        case hub::raw_write: answer_flag(link.socket, connection.write(step->text())); break;
        // Closing sends no answer, so the test must not wait for one.
        case hub::raw_close: connection.close(); break;
        case hub::raw_wait_closed:
          answer_flag(link.socket, connection.wait_closed(std::chrono::milliseconds(step->number())));
          break;
        default: return;
      }
    }
  };
}

// Waits for the test to stop the server (or to go away).
void wait_for_stop(std::intptr_t control) {
  // Returns on a stop frame, or once receiving fails because the test closed the control link.
  while (auto frame = hub::receive_frame(control))
    if (frame->kind() == hub::stop) return;
}

// The opening frame picks what to serve. Each server is reset before stopped is sent, so its port
// is closed by the time the test reads stopped; on any exception the error is printed, and the
// control socket is closed on every path.
void session(std::intptr_t control) {
  try {
    auto opening = hub::receive_frame(control);
    if (!opening) throw std::runtime_error("no request");
    switch (opening->kind()) {
      case hub::open_http:
      case hub::open_https: {
        // In an HTTP opening, the number is the test's callback port and the text is the
        // revocation URL given to the TestServer.
        auto callback_port = static_cast<std::uint16_t>(opening->number());
        const std::string revocation_url = opening->text();
        auto server = std::make_unique<TestServer>(
            opening->kind() == hub::open_https ? TestServer::Scheme::https : TestServer::Scheme::http,
            revocation_url);
        server->route_everything(relay(callback_port));
        const TestCertificates& certificates = server->certificates();
        // The test gets the port together with the CA, the server certificate and the key in PEM,
        // so it can trust and reach the server.
        hub::send_frame(control, hub::Writer(hub::opened)
                                     .number(server->port())
                                     .text(certificates.ca_pem)
                                     .text(certificates.server_cert_pem)
                                     .text(certificates.server_key_pem));
        wait_for_stop(control);
        server.reset();
        break;
      }
      case hub::open_raw: {
        auto server = std::make_unique<RawServer>(relay_raw(static_cast<std::uint16_t>(opening->number())));
        hub::send_frame(control, hub::Writer(hub::opened).number(server->port()));
        wait_for_stop(control);
        server.reset();
        break;
      }
      case hub::open_files: {
        // The frame's fields are read in order: a file count, then a name, size and seed for each
        // file.
        std::vector<GeneratedFile> files(opening->number());
        for (auto& file : files) {
          file.name = opening->text();
          file.size = opening->number();
          file.seed = static_cast<std::uint32_t>(opening->number());
        }
        auto server = std::make_unique<GeneratedFileServer>(std::move(files));
        hub::send_frame(control, hub::Writer(hub::opened).number(server->port()));
        wait_for_stop(control);
        server.reset();
        break;
      }
      case hub::open_proxy: {
        auto proxy = std::make_unique<TestProxy>();
        hub::send_frame(control, hub::Writer(hub::opened).number(proxy->port()));
        // Each proxy_requests frame is answered with the number of requests seen and then each
        // request line; any other frame, stop included, or a closed link ends the proxy.
        while (auto frame = hub::receive_frame(control)) {
          if (frame->kind() != hub::proxy_requests) break;
          hub::Writer seen(hub::answer);
          auto lines = proxy->requests();
          seen.number(lines.size());
          for (const auto& line : lines) seen.text(line);
          hub::send_frame(control, seen);
        }
        proxy.reset();
        break;
      }
      default: throw std::runtime_error("unknown request");
    }
    hub::send_frame(control, hub::Writer(hub::stopped));
  } catch (const std::exception& e) {
    std::fprintf(stderr, "test-server-hub: %s\n", e.what());
  }
  hub::close_socket(control);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: test-server-hub PORT_FILE\n");
    return 2;
  }
  // A write to a closed peer then returns an error instead of killing the hub and every session
  // with it.
  std::signal(SIGPIPE, SIG_IGN);
  std::uint16_t port = 0;
  // The port starts at 0 and holds the port actually bound once listen_loopback returns; that
  // value is what goes into the port file.
  std::intptr_t listener = hub::listen_loopback(port);
  if (listener < 0) {
    std::perror("test-server-hub: listen");
    return 1;
  }
  // Whole under a temporary name, so a reader never sees half a number.
  const std::filesystem::path port_file = argv[1];
  const std::filesystem::path part = port_file.string() + ".part";
  std::ofstream(part) << port << '\n';
  std::filesystem::rename(part, port_file);
  for (;;) {
    // Failed accepts are retried. Each session runs on a detached thread, so several tests can
    // hold servers at once, and the loop never returns.
    std::intptr_t control = hub::accept_connection(listener);
    if (control < 0) continue;
    std::thread(session, control).detach();
  }
}
