/*
 * Exercises TaskRuntime and answer_at_task_edge. Spawned tasks must run even while more tasks than
 * processors are blocked, each must run exactly once, and destroying the runtime must wait for
 * queued tasks. A task that throws must not stop later ones, and a call body that throws must
 * still answer its channel exactly once, with a rejection. Promises and futures tie the test
 * thread to the tasks, and hang_deadline bounds each wait, so a stall fails the test instead of
 * hanging it.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <new>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "core/task_runtime.hpp"
#include "support/wait.hpp"

using launcher::core::TaskRuntime;
using namespace std::chrono_literals;

// A task that blocks (a long download) must not hold back later tasks, even
// when there are more blocked tasks than processors.
TEST(TaskRuntime, BlockedTasksNeverStarveLaterOnes) {
  TaskRuntime runtime;
  std::promise<void> release;
  std::shared_future<void> gate = release.get_future().share();
  // Two more blocked tasks than the reported processor count; even if that count is 0, two tasks
  // still block.
  const unsigned blocked = std::thread::hardware_concurrency() + 2;
  for (unsigned i = 0; i < blocked; ++i) runtime.spawn([gate] { gate.wait(); });

  std::promise<void> quick;
  auto done = quick.get_future();
  runtime.spawn([&quick] { quick.set_value(); });
  // This is ready only if the quick task ran while every gated task was still waiting.
  EXPECT_EQ(done.wait_for(launcher::testing::hang_deadline), std::future_status::ready);
  // Opening the gate before the runtime is destroyed lets the blocked tasks return, so the
  // destructor's wait can end.
  release.set_value();
}

TEST(TaskRuntime, RunsEveryTaskOnceAndReusesIdleWorkers) {
  std::atomic<int> count{0};
  {
    TaskRuntime runtime;
    // Each round waits for its task before spawning the next, so a worker is idle and can be
    // reused; 20 rounds plus 100 queued tasks give the expected 120.
    for (int round = 0; round < 20; ++round) {
      std::promise<void> p;
      auto f = p.get_future();
      // Capturing p by reference is sound because f.wait() keeps this round's p alive until the
      // task has set it.
      runtime.spawn([&count, &p] {
        ++count;
        p.set_value();
      });
      f.wait();
    }
    for (int i = 0; i < 100; ++i) runtime.spawn([&count] { ++count; });
  }  // the destructor waits for queued tasks
  EXPECT_EQ(count.load(), 120);
}

// A task that throws ends itself at the worker's edge; the process and the
// runtime go on.
TEST(TaskRuntime, ATaskThatThrowsEndsItselfAndTheRuntimeGoesOn) {
  TaskRuntime runtime;
  std::promise<void> thrown;
  // The promise is set before the throw so the test knows the task ran before it spawns the next
  // one.
  runtime.spawn([&thrown] {
    thrown.set_value();
    throw std::bad_alloc();
  });
  thrown.get_future().wait();
  std::promise<void> after;
  auto done = after.get_future();
  runtime.spawn([&after] { after.set_value(); });
  EXPECT_EQ(done.wait_for(launcher::testing::hang_deadline), std::future_status::ready);
}

TEST(TaskRuntime, ATaskBodyThatThrowsStillAnswersItsCallOnce) {
  struct Reply final : launcher::core::ReplyChannel {
    std::vector<std::string> answers;
    void resolve(std::string json) override { answers.push_back("R" + json); }
    void reject(std::string json) override { answers.push_back("E" + json); }
  };
  struct Case {
    std::function<void()> body;
    std::vector<std::string> answers;
  };
  // The first case's body resolves through this pointer, which must be set to each loop's fresh
  // Reply before the body runs.
  Reply* current = nullptr;
  const Case cases[] = {
      {[&] { current->resolve("1"); }, {"R1"}},
      {[] { throw std::runtime_error("disk gone"); },
       {"E\"The launcher could not finish this command: disk gone\""}},
      {[] { throw 7; }, {"E\"The launcher could not finish this command.\""}},
  };
  for (const auto& c : cases) {
    Reply reply;
    current = &reply;
    // A body that throws is answered with a rejection carrying a JSON string: a standard exception
    // adds its message, anything else gets the generic text.
    launcher::core::answer_at_task_edge(reply, c.body);
    EXPECT_EQ(reply.answers, c.answers);
  }
}
