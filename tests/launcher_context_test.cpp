// The Context as the start-up builds it from the environment.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "app/launcher_context.hpp"
#include "support/environment.hpp"
#include "support/test_proxy.hpp"

namespace launcher::app {
namespace {

// Every test starts without proxies, whatever the machine has set.
class LauncherContextTest : public ::testing::Test {
 protected:
  // TearDown reuses SetUp, so no proxy variable set by a test reaches later tests.
  void SetUp() override { testing::clear_proxy_environment(); }
  void TearDown() override { SetUp(); }
};

TEST_F(LauncherContextTest, ProxyChoiceFromTheEnvironment) {
  struct Case {
    std::vector<std::pair<const char*, const char*>> environment;
    std::string http, https;
  };
  const Case cases[] = {
      {{}, "", ""},
      {{{"HTTP_PROXY", "http://upper:1"}}, "http://upper:1", ""},
      {{{"http_proxy", "http://lower:1"}, {"HTTP_PROXY", "http://upper:1"}}, "http://lower:1", ""},
      {{{"HTTPS_PROXY", "http://secure:2"}}, "", "http://secure:2"},
      {{{"https_proxy", "http://secure:3"}}, "", "http://secure:3"},
      {{{"ALL_PROXY", "socks5://all:4"}}, "socks5://all:4", "socks5://all:4"},
      {{{"all_proxy", "http://all:5"}, {"HTTPS_PROXY", "http://secure:2"}},
       "http://all:5",
       "http://secure:2"},
      {{{"http_proxy", ""}, {"HTTP_PROXY", "http://upper:1"}}, "http://upper:1", ""},
  };
  for (const Case& c : cases) {
#ifdef _WIN32
    // Windows' variable names ignore case: http_proxy and HTTP_PROXY are one.
    if (c.environment.size() == 2 && _stricmp(c.environment[0].first, c.environment[1].first) == 0) continue;
#endif
    // Clears before each case, so the previous case's variables are gone.
    SetUp();
    for (auto [name, value] : c.environment) setenv(name, value, 1);
    core::HttpProxySettings proxies = proxies_from_environment();
    EXPECT_EQ(proxies.proxy_for("http"), c.http);
    EXPECT_EQ(proxies.proxy_for("https"), c.https);
  }
  // NO_PROXY is read the same way: once no_proxy is set too, its value is the one returned.
  setenv("NO_PROXY", "upper.example", 1);
  EXPECT_EQ(proxies_from_environment().no_proxy, "upper.example");
  setenv("no_proxy", "lower.example", 1);
  EXPECT_EQ(proxies_from_environment().no_proxy, "lower.example");
}

}  // namespace
}  // namespace launcher::app
