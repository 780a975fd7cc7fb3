#pragma once
// The connections a test server has accepted, each served on a thread of its
// own. A connection is shut down when its thread is done but closed only with
// the set: its number cannot be reused meanwhile, so ending the set never
// reaches another server's socket (under Wine every server of every test
// lives in the one hub process).
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace launcher::testing {

class ConnectionSet {
 public:
  ConnectionSet() = default;
  ~ConnectionSet() { close_all(); }
  ConnectionSet(const ConnectionSet&) = delete;
  ConnectionSet& operator=(const ConnectionSet&) = delete;

  // Serves `socket` with `work` on a new thread; the set owns the socket.
  void serve(std::intptr_t socket, std::function<void(std::intptr_t)> work);
  // Ends every connection, waits for their threads and closes the sockets.
  // The caller has stopped accepting first.
  void close_all();

 private:
  std::mutex mutex_;  // guards open_ and threads_
  std::vector<std::intptr_t> open_;
  std::vector<std::thread> threads_;
};

}  // namespace launcher::testing
