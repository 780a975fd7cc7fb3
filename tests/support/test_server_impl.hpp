#pragma once
// What TestServer shares between its two transports: the routes and the
// requests seen live in the test process on every platform; the transport
// (test_server_posix.cpp, test_server_windows.cpp) carries the requests in.
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "support/test_server.hpp"

namespace launcher::testing {

bool iequals(std::string_view a, std::string_view b);

// Sleeps that end early when the owner stops.
struct StopSignal {
  std::mutex mutex;
  std::condition_variable cv;
  bool stopping = false;

  bool sleep(std::chrono::milliseconds duration) {
    std::unique_lock lock(mutex);
    cv.wait_for(lock, duration, [&] { return stopping; });
    return !stopping;
  }
  void stop() {
    {
      std::lock_guard lock(mutex);
      stopping = true;
    }
    cv.notify_all();
  }
};

// Listens and serves; destroying it stops the server and waits for its threads.
class ServerTransport {
 public:
  virtual ~ServerTransport() = default;
};

struct TestServer::Impl {
  StopSignal stop;
  mutable std::mutex mutex;  // guards routes, everything and requests
  std::map<std::pair<std::string, std::string>, Handler> routes;
  Handler everything;
  std::vector<ServerRequest> requests;
  std::unique_ptr<ServerTransport> transport;

  // Records the request and runs its route (HEAD falls back to GET); 404 when
  // there is none.
  ServerResponse dispatch(const ServerRequest& request);
};

// Starts listening on 127.0.0.1 for `impl`; sets the port, and the
// certificates for https.
std::unique_ptr<ServerTransport> start_transport(TestServer::Scheme scheme, std::string_view revocation_url,
                                                 TestServer::Impl& impl, TestCertificates& certificates,
                                                 std::uint16_t& port);

}  // namespace launcher::testing
