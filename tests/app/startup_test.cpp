#include <gtest/gtest.h>
#include <pthread.h>

#include <stdexcept>

#include "app/startup.hpp"

namespace {

using launcher::app::build_config_on_thread;
using launcher::shell::ShellConfig;

TEST(ContextThread, BuildsTheContextOnAThreadWithAn8MiBStack) {
  std::size_t stack = 0;
  bool other_thread = false;
  pthread_t main_thread = pthread_self();
  auto context = build_config_on_thread([&] {
    pthread_attr_t attr;
    pthread_getattr_np(pthread_self(), &attr);
    pthread_attr_getstacksize(&attr, &stack);
    pthread_attr_destroy(&attr);
    other_thread = !pthread_equal(pthread_self(), main_thread);
    return launcher::shell::build_shell_config();
  });
  ASSERT_TRUE(context) << context.error().message;
  EXPECT_TRUE(other_thread);
  EXPECT_GE(stack, 8u * 1024 * 1024);
  EXPECT_EQ(context->window.title, "Tarq Velmora Launcher");
  EXPECT_TRUE(context->pages->find("/index.html"));
  EXPECT_EQ(context->permissions.size(), 97u);
}

TEST(ContextThread, AThreadThatCannotStartIsAStartUpFailure) {
  // No system grants a stack of a petabyte.
  auto context =
      build_config_on_thread([] { return launcher::shell::build_shell_config(); }, std::size_t{1} << 50);
  ASSERT_FALSE(context);
  EXPECT_TRUE(context.error().message.starts_with("unable to create thread with 8MiB stack: "))
      << context.error().message;
}

TEST(ContextThreadDeathTest, AFailureWhileBuildingEndsTheProcessWith101) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(build_config_on_thread(
                  []() -> ShellConfig { throw std::runtime_error("the version is not a semantic version"); }),
              ::testing::ExitedWithCode(101),
              "the generated application context failed during creation: the version is not a "
              "semantic version");
}

}  // namespace
