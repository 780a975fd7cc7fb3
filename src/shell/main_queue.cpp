// The main queue: work from any thread, run on the main thread in the order it
// was posted, in turns the backend's loop gives it.
#include "shell/main_queue.hpp"

#include <deque>
#include <mutex>

#include "platform/thread.hpp"
#include "shell/backend.hpp"

namespace launcher::shell {
namespace {

struct Queue {
  std::mutex mutex;  // guards items and scheduled
  std::deque<std::move_only_function<void()>> items;
  bool scheduled = false;
};

Queue& queue() {
  static Queue* q = new Queue();  // never destroyed: workers may post while the process exits
  return *q;
}

void drain() {
  Queue& q = queue();
  std::deque<std::move_only_function<void()>> batch;
  {
    std::lock_guard lock(q.mutex);
    batch.swap(q.items);
    q.scheduled = false;
  }
  // The loop's callback: nothing a piece of work throws unwinds into the loop.
  for (auto& work : batch) platform::at_thread_edge(work);
}

}  // namespace

void post_to_main(std::move_only_function<void()> work) {
  Queue& q = queue();
  std::lock_guard lock(q.mutex);
  q.items.push_back(std::move(work));
  if (q.scheduled) return;
  q.scheduled = true;
  schedule_on_main(drain);
}

}  // namespace launcher::shell
