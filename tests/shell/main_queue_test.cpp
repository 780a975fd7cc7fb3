/*
 * Checks post_to_main, which queues work from any thread onto the GLib default main context: the
 * tests post work, then pump that context on the test's thread until the work has run, checking
 * both the thread the work runs on and the order it runs in.
 */
#include <glib.h>
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "shell/main_queue.hpp"

namespace {

using launcher::shell::post_to_main;

// Runs the default main context until `done` or a deadline.
void pump_until(const std::function<bool()>& done) {
  // The ten-second deadline stops a lost item from hanging the test; each iteration may block
  // until an event is ready.
  gint64 deadline = g_get_monotonic_time() + 10 * G_USEC_PER_SEC;
  while (!done() && g_get_monotonic_time() < deadline) g_main_context_iteration(nullptr, TRUE);
}

TEST(MainQueue, WorkFromManyThreadsArrivesOnTheMainThreadInEachSendersOrder) {
  constexpr int senders = 8, each = 2000;
  std::vector<std::vector<int>> seen(senders);
  std::atomic<int> wrong_thread{0};
  std::thread::id main_id = std::this_thread::get_id();
  std::vector<std::thread> threads;
  for (int t = 0; t < senders; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < each; ++i)
        post_to_main([&, t, i] {
          if (std::this_thread::get_id() != main_id) ++wrong_thread;
          seen[t].push_back(i);
        });
    });
  for (auto& th : threads) th.join();
  pump_until([&] {
    for (auto& s : seen)
      if (s.size() < each) return false;
    return true;
  });
  EXPECT_EQ(wrong_thread, 0);
  for (auto& s : seen) {
    ASSERT_EQ(s.size(), static_cast<std::size_t>(each));
    for (int i = 0; i < each; ++i) ASSERT_EQ(s[i], i);
  }
}

TEST(MainQueue, PostingOnTheMainThreadNeverRunsTheWorkAtOnce) {
  std::vector<int> order;
  post_to_main([&] {
    order.push_back(1);
    // Had this inner post run at once, the order would read 1, 3, 2.
    post_to_main([&] { order.push_back(3); });
    order.push_back(2);
  });
  EXPECT_TRUE(order.empty());
  pump_until([&] { return order.size() == 3; });
  EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
}

}  // namespace
