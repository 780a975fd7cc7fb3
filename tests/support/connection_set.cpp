/*
 * Each served socket runs its work on its own thread and is shut down when that work returns;
 * close_all shuts every socket, joins, then closes.
 */
#include "support/connection_set.hpp"

#include "support/hub_link.hpp"

namespace launcher::testing {

void ConnectionSet::serve(std::intptr_t socket, std::function<void(std::intptr_t)> work) {
  std::lock_guard lock(mutex_);
  open_.push_back(socket);
  threads_.emplace_back([socket, work = std::move(work)] {
    work(socket);
    hub::shutdown_socket(socket);
  });
}

void ConnectionSet::close_all() {
  std::vector<std::thread> threads;
  {
    std::lock_guard lock(mutex_);
    for (auto socket : open_) hub::shutdown_socket(socket);
    threads = std::move(threads_);
  }
  for (auto& thread : threads) thread.join();
  std::lock_guard lock(mutex_);
  // Closing only after every join means no thread still holds a socket number that could be
  // reused.
  for (auto socket : open_) hub::close_socket(socket);
  open_.clear();
}

}  // namespace launcher::testing
