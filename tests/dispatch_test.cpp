/*
 * Checks that dispatch_command turns down an unknown command name, and the exact text reported for
 * it.
 */
#include <gtest/gtest.h>

#include "lib/dispatch.hpp"

TEST(Dispatch, UnknownNameIsNotHandled) {
  launcher::core::Invocation inv{"Sign_out", {}, nullptr};
  EXPECT_FALSE(launcher::core::dispatch_command(inv, {}));
  EXPECT_EQ(launcher::core::command_not_found_text("Sign_out"), "Command Sign_out not found");
}
