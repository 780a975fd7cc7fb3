// The Context as the start-up builds it from the environment.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "app/launcher_context.hpp"
#include "platform/process.hpp"
#include "support/environment.hpp"
#include "support/temp_home.hpp"
#include "support/test_proxy.hpp"

namespace launcher::app {
namespace {

// Every test starts without proxies, whatever the machine has set.
class LauncherContextTest : public ::testing::Test {
 protected:
  // TearDown reuses SetUp, so proxy variables a test set do not leak into later tests in the same
  // process.
  void SetUp() override { testing::clear_proxy_environment(); }
  void TearDown() override { SetUp(); }
};

TEST_F(LauncherContextTest, ProxyChoiceFromTheEnvironment) {
  struct Case {
    std::vector<std::pair<const char*, const char*>> environment;
    std::string http, https;
  };
  // Each row lists variables to set and the expected proxy per scheme: lowercase beats uppercase
  // for the same name, ALL_PROXY fills both schemes, a scheme's own variable beats all_proxy for
  // that scheme only, and an empty lowercase value counts as unset, so HTTP_PROXY still applies.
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
  // Only the two rows pairing http_proxy with HTTP_PROXY are skipped there; the all_proxy and
  // HTTPS_PROXY row still runs.
  for (const Case& c : cases) {
#ifdef _WIN32
    // Windows' variable names ignore case: http_proxy and HTTP_PROXY are one.
    if (c.environment.size() == 2 && _stricmp(c.environment[0].first, c.environment[1].first) == 0) continue;
#endif
    // Rows only ever set variables, so the previous row's variables must be cleared first.
    SetUp();
    for (auto [name, value] : c.environment) setenv(name, value, 1);
    core::HttpProxySettings proxies = proxies_from_environment();
    EXPECT_EQ(proxies.proxy_for("http"), c.http);
    EXPECT_EQ(proxies.proxy_for("https"), c.https);
  }
  // NO_PROXY follows the same rule: with both spellings set, the lowercase one is read.
  setenv("NO_PROXY", "upper.example", 1);
  EXPECT_EQ(proxies_from_environment().no_proxy, "upper.example");
  setenv("no_proxy", "lower.example", 1);
  EXPECT_EQ(proxies_from_environment().no_proxy, "lower.example");
}

// PATH reaches the program lookup whole: a folder named with letters no
// code page has is searched like any other.
TEST_F(LauncherContextTest, PathFoldersWithNonAsciiNamesAreSearched) {
  namespace fs = std::filesystem;
  // Built from a UTF-8 literal so the name does not pass through the narrow code page.
  const fs::path folder = fs::temp_directory_path() / fs::path(u8"launcher \u00e9\u2713 tools");
  const std::string program = "velmora-path-probe.exe";
  testing::write_file(folder / program, "a program");
  fs::permissions(folder / program, fs::perms::owner_exec, fs::perm_options::add);
  const auto utf8 = folder.u8string();
  // found lives outside the block so the environment is restored and the folder removed before the
  // check, even when the lookup fails.
  std::filesystem::path found;
  {
    // u8string gives UTF-8 bytes; copying them into a std::string passes those bytes to PATH as
    // they are.
    testing::ScopedEnv path("PATH", std::string(utf8.begin(), utf8.end()));
    core::TaskRuntime runtime;
    // The context reads PATH while the ScopedEnv is still in force.
    auto lookup = platform::find_program(program, launcher_context(runtime).programs);
    if (lookup) found = *lookup;
  }
  fs::remove_all(folder);
  EXPECT_EQ(found, folder / program);
}

}  // namespace
}  // namespace launcher::app
