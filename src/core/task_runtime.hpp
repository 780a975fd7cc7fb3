#pragma once
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>  // std::move_only_function
#include <mutex>

#include "core/invocation.hpp"

namespace launcher::core {

// A command task's edge: a body that throws still gives its call its one
// answer, "The launcher could not finish this command: " and the cause.
void answer_at_task_edge(ReplyChannel& reply, const std::function<void()>& body) noexcept;

// The runtime for command tasks; the start-up makes one and hands it over in
// the Context. Tasks block on network and files, so a busy runtime grows a new
// worker rather than queueing: a long download never keeps another command
// from answering, whatever the number of processors.
class TaskRuntime {
 public:
  TaskRuntime() = default;
  TaskRuntime(const TaskRuntime&) = delete;
  TaskRuntime& operator=(const TaskRuntime&) = delete;
  ~TaskRuntime();  // waits for running tasks

  void spawn(std::move_only_function<void()> task);

 private:
  void worker();

  std::mutex mutex_;  // guards queue_, workers_, idle_ and stopping_
  std::condition_variable wake_, done_;
  std::deque<std::move_only_function<void()>> queue_;
  std::size_t workers_ = 0;
  std::size_t idle_ = 0;
  bool stopping_ = false;
};

}  // namespace launcher::core
