#pragma once
// What only a test build reads from its environment; a release build has none of it.
#include "lib/context.hpp"

namespace launcher::app {

#ifdef LAUNCHER_TEST_BUILD
// LAUNCHER_TEST_ACCOUNT_SERVER, when set, is the account server's base
// address (the end-to-end tests run the launcher against their own server).
void apply_test_build_settings(core::Context& context);
#else
inline void apply_test_build_settings(core::Context&) {}
#endif

}  // namespace launcher::app
