#include "core/task_runtime.hpp"

#include <chrono>
#include <string>
#include <thread>

#include "core/json_writer.hpp"
#include "platform/thread.hpp"

namespace launcher::core {

namespace {
constexpr auto idle_linger = std::chrono::seconds(30);
}

void answer_at_task_edge(ReplyChannel& reply, const std::function<void()>& body) noexcept {
  platform::at_thread_edge(body, [&reply](std::string_view what) {
    std::string text = "The launcher could not finish this command";
    if (what.empty())
      text += '.';
    else
      text.append(": ").append(what);
    reply.reject(json_quoted(text));
  });
}

TaskRuntime::~TaskRuntime() {
  std::unique_lock lock(mutex_);
  stopping_ = true;
  wake_.notify_all();
  done_.wait(lock, [this] { return workers_ == 0; });
}

void TaskRuntime::spawn(std::move_only_function<void()> task) {
  std::lock_guard lock(mutex_);
  queue_.push_back(std::move(task));
  if (idle_ >= queue_.size()) {
    wake_.notify_one();
    return;
  }
  ++workers_;
  try {
    std::thread([this] { worker(); }).detach();
  } catch (...) {
    // No new thread: a running worker takes the task later, when there is one.
    if (--workers_ == 0) {
      queue_.pop_back();
      throw;
    }
  }
}

void TaskRuntime::worker() {
  std::unique_lock lock(mutex_);
  for (;;) {
    if (queue_.empty()) {
      if (stopping_) break;
      ++idle_;
      bool woke = wake_.wait_for(lock, idle_linger, [this] { return !queue_.empty() || stopping_; });
      --idle_;
      if (!woke) break;
      continue;
    }
    auto task = std::move(queue_.front());
    queue_.pop_front();
    lock.unlock();
    // A task that throws ends itself, never the process. Tasks answer their
    // own calls (answer_at_task_edge); this is the last stop.
    platform::at_thread_edge(task);
    lock.lock();
  }
  if (--workers_ == 0) done_.notify_all();
}

}  // namespace launcher::core
