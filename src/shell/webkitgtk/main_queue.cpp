// The main queue on the GLib main context that GTK runs.
#include "shell/main_queue.hpp"

#include <glib.h>

#include <deque>
#include <mutex>

#include "platform/thread.hpp"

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

gboolean drain(gpointer) {
  Queue& q = queue();
  std::deque<std::move_only_function<void()>> batch;
  {
    std::lock_guard lock(q.mutex);
    batch.swap(q.items);
    q.scheduled = false;
  }
  // GLib's callback: nothing a piece of work throws unwinds into the loop.
  for (auto& work : batch) platform::at_thread_edge(work);
  return G_SOURCE_REMOVE;
}

}  // namespace

void post_to_main(std::move_only_function<void()> work) {
  Queue& q = queue();
  std::lock_guard lock(q.mutex);
  q.items.push_back(std::move(work));
  if (q.scheduled) return;
  q.scheduled = true;
  // An idle source rather than g_main_context_invoke, which would run at once
  // when called on the main thread and so break the order.
  GSource* source = g_idle_source_new();
  g_source_set_priority(source, G_PRIORITY_DEFAULT);
  g_source_set_callback(source, drain, nullptr, nullptr);
  g_source_attach(source, g_main_context_default());
  g_source_unref(source);
}

}  // namespace launcher::shell
