#pragma once
// A tiny HTTP proxy on 127.0.0.1 for proxy tests: forwards absolute-form
// requests (plain http, one request per connection) and tunnels CONNECT
// (https). It only reaches 127.0.0.1; anything else answers 502.
//
//   launcher::testing::TestProxy proxy;
//   setenv("HTTPS_PROXY", proxy.url().c_str(), 1);
//   ... proxy.requests() == {"CONNECT 127.0.0.1:PORT"} ...
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/connection_set.hpp"

namespace launcher::testing {

// Unsets every proxy variable the launcher reads (both cases of each), so a
// test starts without proxies whatever the machine has set.
void clear_proxy_environment();

class TestProxy {
 public:
  TestProxy();
  ~TestProxy();
  TestProxy(const TestProxy&) = delete;
  TestProxy& operator=(const TestProxy&) = delete;

  std::uint16_t port() const { return port_; }
  std::string url() const;  // "http://127.0.0.1:PORT"
  // The request line of every request seen, without the HTTP version:
  // "GET http://127.0.0.1:1234/path" or "CONNECT 127.0.0.1:1234".
  std::vector<std::string> requests() const;

 private:
  void run();
  void serve(int fd);

  int listen_fd_ = -1;
  std::uint16_t port_ = 0;
  std::atomic<bool> stopping_{false};
  mutable std::mutex mutex_;
  std::vector<std::string> requests_;
  ConnectionSet connections_;
  std::thread acceptor_;
};

}  // namespace launcher::testing
