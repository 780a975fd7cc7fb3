// The executable's libcurl, opened at run time behind forwarders: this suite
// is linked as the launcher is, without libcurl itself.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/http_client.hpp"
#include "support/test_proxy.hpp"
#include "support/test_server.hpp"

namespace launcher::core {
namespace {

using testing::ServerRequest;
using testing::ServerResponse;
using testing::TestServer;

TEST(CurlOpenedAtRunTime, CarriesEveryKindOfOptionToTheLibrary) {
  testing::clear_proxy_environment();
  TestServer server;
  server.route("PUT", "/echo", [](const ServerRequest& request, ServerResponse& response) {
    response = ServerResponse::text(200, request.header("X-Check").value_or("") + "|" + request.body);
  });
  // Longs (timeouts), pointers (URL, headers), curl_off_t (the body's size)
  // and function pointers (header and body callbacks) all go through.
  auto http = build_http_client({});
  ASSERT_TRUE(http) << http.error().message;
  auto response = http->fetch(
      {.method = "PUT", .url = server.url("/echo"), .headers = {{"X-Check", "seen"}}, .body = "body"});
  ASSERT_TRUE(response) << response.error().cause;
  EXPECT_EQ(response->head.status, 200);
  EXPECT_EQ(response->body, "seen|body");
}

// A libcurl.so.4 that is not libcurl: the client's set-up fails with one text
// naming what is missing, in a process started with only that library on
// its search path.
TEST(CurlOpenedAtRunTime, ALibraryWithoutCurlsFunctionsFailsTheClientsSetUp) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  ASSERT_EQ(setenv("LD_LIBRARY_PATH", LAUNCHER_CURL_STAND_IN_DIR, 1), 0);
  EXPECT_EXIT(
      {
        auto http = build_http_client({}, HttpTrust::system_roots);
        if (http) std::_Exit(1);
        fprintf(stderr, "%s\n", http.error().message.c_str());
        std::_Exit(0);
      },
      ::testing::ExitedWithCode(0),
      "^Could not initialize secure downloads: libcurl could not be loaded: "
      "libcurl.so.4 has no curl_global_init\n$");
  unsetenv("LD_LIBRARY_PATH");
}

}  // namespace
}  // namespace launcher::core
