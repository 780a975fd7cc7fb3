// The shared HTTP client against real local servers on 127.0.0.1.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <future>
#include <sstream>
#include <string>
#include <vector>

#include "app/launcher_context.hpp"
#include "core/address_check.hpp"
#include "core/http_client.hpp"
#include "core/http_transport.hpp"
#include "support/environment.hpp"
#include "support/temp_home.hpp"
#include "support/test_proxy.hpp"
#include "support/test_server.hpp"

namespace launcher::core {
namespace {

using namespace std::chrono_literals;
using testing::ServerRequest;
using testing::ServerResponse;
using testing::TestServer;

// Every test starts without proxies, whatever the machine has set.
class HttpClientTest : public ::testing::Test {
 protected:
  void SetUp() override { testing::clear_proxy_environment(); }
  void TearDown() override { SetUp(); }

  static HttpClient client() {
    // The proxies as the launcher's start-up reads them from the environment.
    auto built = build_http_client(launcher::app::proxies_from_environment());
    EXPECT_TRUE(built) << built.error().message;
    return std::move(*built);
  }
  static HttpRequest get(std::string url) { return HttpRequest{.url = std::move(url)}; }
};

TEST_F(HttpClientTest, BuildsWithTheLauncherSettings) {
  HttpClient http = client();
  EXPECT_EQ(http.settings().connect_timeout, 15s);
  EXPECT_EQ(http.settings().request_timeout, 900s);
  EXPECT_EQ(http.settings().user_agent, "Tarq-Velmora-Launcher/0.4.5");
  EXPECT_EQ(http.settings().max_redirects, 5);
}

TEST_F(HttpClientTest, SendsMethodHeadersBodyAndUserAgentOverHttp11) {
  TestServer server;
  server.route("POST", "/api", [](const ServerRequest& request, ServerResponse& response) {
    response = ServerResponse::json(201, "{\"echo\":" + request.body + "}");
  });
  HttpClient http = client();
  auto response =
      http.fetch({.method = "POST",
                  .url = server.url("/api"),
                  .headers = {{"Content-Type", "application/json"}, {"Authorization", "Bearer a\tb"}},
                  .body = "{\"a\":1}"});
  ASSERT_TRUE(response) << response.error().cause;
  EXPECT_EQ(response->head.status, 201);
  EXPECT_EQ(response->head.reason, "Created");
  EXPECT_EQ(response->head.header("content-type"), "application/json");
  EXPECT_EQ(response->body, "{\"echo\":{\"a\":1}}");
  EXPECT_EQ(response->head.url, server.url("/api"));

  auto seen = server.requests();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].version, "HTTP/1.1");
  EXPECT_EQ(seen[0].header("User-Agent"), "Tarq-Velmora-Launcher/0.4.5");
  EXPECT_EQ(seen[0].header("Authorization"), "Bearer a\tb");
  EXPECT_EQ(seen[0].header("Content-Type"), "application/json");
  EXPECT_EQ(seen[0].header("Expect"), std::nullopt);
  EXPECT_EQ(seen[0].body, "{\"a\":1}");
}

TEST_F(HttpClientTest, PostWithEmptyBodyDeclaresZeroLength) {
  TestServer server;
  server.serve("POST", "/empty", ServerResponse::text(200, "ok"));
  HttpClient http = client();
  auto response = http.fetch({.method = "POST", .url = server.url("/empty")});
  ASSERT_TRUE(response) << response.error().cause;
  EXPECT_EQ(server.requests().at(0).header("Content-Length"), "0");
}

TEST_F(HttpClientTest, HeaderThatCannotBeCarriedFailsBeforeConnecting) {
  TestServer server;
  server.serve("GET", "/account", ServerResponse::text(200, "ok"));
  HttpClient http = client();
  for (const std::string& value : std::vector<std::string>{
           "Bearer a\nb", "Bearer a\rb", std::string("Bearer a\0b", 10), "Bearer \x1f", "Bearer \x7f"}) {
    auto response = http.fetch({.url = server.url("/account"), .headers = {{"Authorization", value}}});
    ASSERT_FALSE(response);
    EXPECT_EQ(response.error().stage, HttpStage::request);
    EXPECT_EQ(response.error().kind, HttpErrorKind::invalid_request);
    EXPECT_EQ(response.error().cause, "Invalid value for HTTP header Authorization");
  }
  auto bad_name = http.fetch({.url = server.url("/account"), .headers = {{"Bad Name", "x"}}});
  ASSERT_FALSE(bad_name);
  EXPECT_EQ(bad_name.error().kind, HttpErrorKind::invalid_request);
  EXPECT_EQ(server.request_count(), 0u);
}

TEST_F(HttpClientTest, StreamsChunksAsTheyArriveAfterTheHead) {
  TestServer server;
  ServerResponse chunked;
  chunked.chunks = {"a", "bc", std::string(70000, 'd')};
  chunked.chunked = true;
  chunked.delay_between_chunks = 30ms;
  server.serve("GET", "/chunked", chunked);
  ServerResponse sized = chunked;
  sized.chunked = false;
  sized.declared_length = 70003;
  server.serve("GET", "/sized", sized);

  HttpClient http = client();
  for (const char* path : {"/chunked", "/sized"}) {
    SCOPED_TRACE(path);
    std::vector<std::string> events;
    std::string body;
    auto outcome = http.send(
        get(server.url(path)),
        {.on_head =
             [&](const HttpResponseHead& head) {
               events.push_back("head " + std::to_string(head.status) + " " +
                                (head.content_length ? std::to_string(*head.content_length) : "none"));
               return true;
             },
         .on_data =
             [&](std::span<const char> piece) {
               if (body.empty() || body.size() < 3) events.push_back(std::string(piece.data(), piece.size()));
               body.append(piece.data(), piece.size());
               return true;
             }});
    ASSERT_TRUE(outcome) << outcome.error().cause;
    EXPECT_FALSE(outcome->stopped);
    EXPECT_EQ(outcome->body_bytes, 70003u);
    EXPECT_EQ(body, "abc" + std::string(70000, 'd'));
    std::string length = std::string(path) == "/sized" ? "70003" : "none";
    ASSERT_GE(events.size(), 2u);
    EXPECT_EQ(events[0], "head 200 " + length);
    // Chunk framing keeps the pieces apart; a sized body may arrive merged.
    if (length == "none") {
      ASSERT_GE(events.size(), 3u);
      EXPECT_EQ(events[1], "a");
      EXPECT_EQ(events[2], "bc");
    }
  }
}

TEST_F(HttpClientTest, CallbacksStopTheTransfer) {
  TestServer server;
  ServerResponse endless;
  endless.declared_length = 1ull << 30;
  endless.stream = [](testing::ResponseStream& out) {
    std::string block(64 * 1024, 'x');
    while (out.write(block)) {
    }
    return false;
  };
  server.serve("GET", "/big", endless);
  HttpClient http = client();

  int pieces = 0;
  auto at_head =
      http.send(get(server.url("/big")),
                {.on_head = [](const HttpResponseHead& head) { return head.content_length < 1'048'576u; },
                 .on_data = [&](std::span<const char>) { return ++pieces, true; }});
  ASSERT_TRUE(at_head) << at_head.error().cause;
  EXPECT_TRUE(at_head->stopped);
  EXPECT_EQ(at_head->head.content_length, 1ull << 30);
  EXPECT_EQ(pieces, 0);

  std::uint64_t received = 0;
  auto mid_body = http.send(get(server.url("/big")), {.on_data = [&](std::span<const char> piece) {
                              received += piece.size();
                              return received <= 1'048'576;
                            }});
  ASSERT_TRUE(mid_body) << mid_body.error().cause;
  EXPECT_TRUE(mid_body->stopped);
  EXPECT_GT(received, 1'048'576u);
  EXPECT_LT(received, 4u * 1'048'576u);

  // The client stays usable after a stopped transfer.
  server.serve("GET", "/small", ServerResponse::text(200, "fine"));
  auto after = http.fetch(get(server.url("/small")));
  ASSERT_TRUE(after) << after.error().cause;
  EXPECT_EQ(after->body, "fine");
}

TEST_F(HttpClientTest, CallbackExceptionReachesTheCallerAndLeavesTheClientUsable) {
  TestServer server;
  server.serve("GET", "/a", ServerResponse::text(200, "abc"));
  HttpClient http = client();
  EXPECT_THROW(http.send(get(server.url("/a")), {.on_data = [](std::span<const char>) -> bool {
                           throw std::runtime_error("sink failed");
                         }}),
               std::runtime_error);
  auto again = http.fetch(get(server.url("/a")));
  ASSERT_TRUE(again) << again.error().cause;
  EXPECT_EQ(again->body, "abc");
}

TEST_F(HttpClientTest, ReusesConnectionsWithinOneClientOnly) {
  TestServer server;
  server.serve("GET", "/a", ServerResponse::text(200, "a"));
  {
    HttpClient first = client();
    ASSERT_TRUE(first.fetch(get(server.url("/a"))));
    ASSERT_TRUE(first.fetch(get(server.url("/a"))));
    HttpClient second = client();
    ASSERT_TRUE(second.fetch(get(server.url("/a"))));
    ASSERT_TRUE(first.fetch(get(server.url("/a"))));
  }
  auto seen = server.requests();
  ASSERT_EQ(seen.size(), 4u);
  EXPECT_EQ(seen[0].remote_port, seen[1].remote_port);
  EXPECT_NE(seen[2].remote_port, seen[0].remote_port);
  EXPECT_EQ(seen[3].remote_port, seen[0].remote_port);
}

TEST_F(HttpClientTest, TimeOutBeforeTheHeadAndDuringTheBody) {
  TestServer server;
  ServerResponse slow_head = ServerResponse::text(200, "late");
  slow_head.delay_before_head = 20s;  // cut short when the server stops
  server.serve("GET", "/slow-head", slow_head);
  ServerResponse slow_body;
  slow_body.chunks = {"first", "late"};
  slow_body.chunked = true;
  slow_body.delay_between_chunks = 120s;
  server.serve("GET", "/slow-body", slow_body);
  HttpClient http = client();

  auto started = std::chrono::steady_clock::now();
  auto head = http.fetch({.url = server.url("/slow-head"), .timeout = 200ms});
  ASSERT_FALSE(head);
  EXPECT_EQ(head.error().stage, HttpStage::request);
  EXPECT_EQ(head.error().kind, HttpErrorKind::timeout);
  EXPECT_TRUE(head.error().cause.starts_with("Operation timed out after ")) << head.error().cause;

  // Only a hang keeps the head longer; far short of the pause.
  auto body = http.fetch({.url = server.url("/slow-body"), .timeout = 10s});
  ASSERT_FALSE(body);
  EXPECT_EQ(body.error().stage, HttpStage::body);
  EXPECT_EQ(body.error().kind, HttpErrorKind::timeout);
  EXPECT_TRUE(body.error().cause.starts_with("Operation timed out after ")) << body.error().cause;
  EXPECT_LT(std::chrono::steady_clock::now() - started, 60s);  // the time-outs ended both
}

TEST_F(HttpClientTest, TimeOutCoversEveryRedirectHop) {
  TestServer server;
  for (int i = 0; i < 4; ++i) {
    ServerResponse hop = ServerResponse::redirect(302, "/hop/" + std::to_string(i + 1));
    hop.delay_before_head = 150ms;
    server.serve("GET", "/hop/" + std::to_string(i), hop);
  }
  server.serve("GET", "/hop/4", ServerResponse::text(200, "end"));
  HttpClient http = client();
  auto response = http.fetch({.url = server.url("/hop/0"), .timeout = 400ms});
  ASSERT_FALSE(response);
  EXPECT_EQ(response.error().kind, HttpErrorKind::timeout);
  EXPECT_LE(server.request_count(), 3u);
}

TEST_F(HttpClientTest, FailuresReadAsWhatTheyAre) {
  HttpClient http = client();
  auto refused = http.fetch(get("http://127.0.0.1:" + std::to_string(testing::unused_port()) + "/"));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().stage, HttpStage::request);
  EXPECT_EQ(refused.error().kind, HttpErrorKind::connect);
  EXPECT_NE(refused.error().cause.find("Couldn't connect to server"), std::string::npos)
      << refused.error().cause;

  for (const char* address : {"file:///etc/hostname", "ftp://127.0.0.1/file", "no address"}) {
    auto refused_scheme = http.fetch(get(address));
    ASSERT_FALSE(refused_scheme) << address;
    EXPECT_EQ(refused_scheme.error().kind, HttpErrorKind::invalid_request) << address;
  }

  TestServer server;
  ServerResponse short_body = ServerResponse::text(200, std::string(500, 'x'));
  short_body.declared_length = 1000;
  server.serve("GET", "/short", short_body);
  ServerResponse dropped_chunks;
  dropped_chunks.chunks = {"abc", "def"};
  dropped_chunks.chunked = true;
  dropped_chunks.drop_after = 4;
  server.serve("GET", "/dropped", dropped_chunks);

  auto short_read = http.fetch(get(server.url("/short")));
  ASSERT_FALSE(short_read);
  EXPECT_EQ(short_read.error().stage, HttpStage::body);
  EXPECT_EQ(short_read.error().kind, HttpErrorKind::receive);
  EXPECT_EQ(short_read.error().cause, "transfer closed with 500 bytes remaining to read");

  auto dropped = http.fetch(get(server.url("/dropped")));
  ASSERT_FALSE(dropped);
  EXPECT_EQ(dropped.error().stage, HttpStage::body);
  EXPECT_EQ(dropped.error().kind, HttpErrorKind::receive);
  EXPECT_EQ(dropped.error().cause, "transfer closed with outstanding read data remaining");

  testing::RawServer silent([](testing::RawConnection& connection) {
    connection.read_head();
    connection.close();
  });
  auto nothing = http.fetch(get(silent.url("/")));
  ASSERT_FALSE(nothing);
  EXPECT_EQ(nothing.error().stage, HttpStage::request);
  EXPECT_EQ(nothing.error().kind, HttpErrorKind::receive);
  EXPECT_EQ(nothing.error().cause, "Empty reply from server");
}

TEST_F(HttpClientTest, FollowsFiveRedirectsAndRefusesASixth) {
  TestServer server;
  server.serve("GET", "/final", ServerResponse::text(200, "arrived"));
  server.redirect_chain("/five", 5, "/final");
  server.redirect_chain("/six", 6, "/final");
  HttpClient http = client();

  auto five = http.fetch(get(server.url("/five/0")));
  ASSERT_TRUE(five) << five.error().cause;
  EXPECT_EQ(five->head.status, 200);
  EXPECT_EQ(five->body, "arrived");
  EXPECT_EQ(five->head.url, server.url("/final"));
  EXPECT_EQ(server.request_count(), 6u);

  server.clear_requests();
  auto six = http.fetch(get(server.url("/six/0")));
  ASSERT_FALSE(six);
  EXPECT_EQ(six.error().stage, HttpStage::request);
  EXPECT_EQ(six.error().kind, HttpErrorKind::redirect_limit);
  EXPECT_EQ(six.error().cause, "Number of redirects hit maximum amount");
  EXPECT_EQ(server.request_count(), 6u);  // the sixth target is never asked
}

TEST_F(HttpClientTest, RedirectBodiesAreNotPassedOn) {
  TestServer server;
  ServerResponse hop = ServerResponse::redirect(301, "final");
  hop.body = "moved";
  server.serve("GET", "/dir/start", hop);
  server.serve("GET", "/dir/final", ServerResponse::text(200, "here"));
  HttpClient http = client();
  int heads = 0;
  std::string body;
  auto outcome = http.send(get(server.url("/dir/start")),
                           {.on_head = [&](const HttpResponseHead&) { return ++heads, true; },
                            .on_data =
                                [&](std::span<const char> piece) {
                                  body.append(piece.data(), piece.size());
                                  return true;
                                }});
  ASSERT_TRUE(outcome) << outcome.error().cause;
  EXPECT_EQ(heads, 1);
  EXPECT_EQ(body, "here");
  EXPECT_EQ(outcome->head.url, server.url("/dir/final"));
}

TEST_F(HttpClientTest, RedirectTargetsPassTheAddressCheck) {
  TestServer server(TestServer::Scheme::https);
  server.serve("GET", "/to-http", ServerResponse::redirect(302, "http://example.com/file"));
  server.serve("GET", "/to-credentials", ServerResponse::redirect(302, "https://user:secret@127.0.0.1/file"));
  server.serve("GET", "/to-nothing", ServerResponse::redirect(302, "https://exa mple.com/"));
  HttpClient http = client();
  ASSERT_TRUE(http.add_trusted_root_pem(server.certificates().ca_pem));

  struct Case {
    const char* path;
    std::string_view text;
  };
  for (const Case& c : {Case{"/to-http", kHttpsRequiredText}, Case{"/to-credentials", kCredentialsText},
                        Case{"/to-nothing", kInvalidUrlText}}) {
    SCOPED_TRACE(c.path);
    auto response = http.fetch(get(server.url(c.path)));
    ASSERT_FALSE(response);
    EXPECT_EQ(response.error().stage, HttpStage::request);
    EXPECT_EQ(response.error().kind, HttpErrorKind::redirect_refused);
    EXPECT_EQ(response.error().cause, c.text);
  }
  EXPECT_EQ(server.request_count(), 3u);
}

TEST_F(HttpClientTest, RedirectsChangeMethodAndDropCredentialsAcrossOrigins) {
  TestServer first, second;
  second.route("GET", "/landing", [](const ServerRequest&, ServerResponse& response) {
    response = ServerResponse::text(200, "landed");
  });
  second.route("POST", "/landing", [](const ServerRequest& request, ServerResponse& response) {
    response = ServerResponse::text(200, "posted " + request.body);
  });
  first.serve("POST", "/see-other", ServerResponse::redirect(303, second.url("/landing")));
  first.serve("POST", "/temporary", ServerResponse::redirect(307, "/same-origin"));
  first.route("POST", "/same-origin", [](const ServerRequest& request, ServerResponse& response) {
    response = ServerResponse::text(200, "again " + request.body);
  });
  HttpClient http = client();
  HttpRequest post{.method = "POST",
                   .url = first.url("/see-other"),
                   .headers = {{"Authorization", "Bearer t"}, {"Content-Type", "text/plain"}},
                   .body = "data"};

  auto see_other = http.fetch(post);
  ASSERT_TRUE(see_other) << see_other.error().cause;
  EXPECT_EQ(see_other->body, "landed");
  auto landed = second.requests().at(0);
  EXPECT_EQ(landed.method, "GET");
  EXPECT_EQ(landed.header("Authorization"), std::nullopt);
  EXPECT_EQ(landed.header("Content-Type"), std::nullopt);

  post.url = first.url("/temporary");
  auto temporary = http.fetch(post);
  ASSERT_TRUE(temporary) << temporary.error().cause;
  EXPECT_EQ(temporary->body, "again data");
  EXPECT_EQ(first.requests().back().header("Authorization"), "Bearer t");
}

TEST_F(HttpClientTest, TrustsOnlyBuiltInRootsAndRootsGivenToTheClient) {
  TestServer server(TestServer::Scheme::https);
  server.serve("GET", "/secure", ServerResponse::text(200, "secret"));

  // A root that OpenSSL's own defaults would pick up is not consulted.
  std::string ca_file = ::testing::TempDir() + "/launcher-test-root.pem";
  std::ofstream(ca_file) << server.certificates().ca_pem;
  setenv("SSL_CERT_FILE", ca_file.c_str(), 1);
  setenv("CURL_CA_BUNDLE", ca_file.c_str(), 1);
  HttpClient untrusting = client();
  auto refused = untrusting.fetch(get(server.url("/secure")));
  unsetenv("SSL_CERT_FILE");
  unsetenv("CURL_CA_BUNDLE");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().stage, HttpStage::request);
  EXPECT_EQ(refused.error().kind, HttpErrorKind::tls);
#ifdef _WIN32
  constexpr std::string_view refusal = "schannel: ";  // Schannel's own texts
#else
  constexpr std::string_view refusal = "SSL certificate problem: ";
#endif
  EXPECT_TRUE(refused.error().cause.starts_with(refusal)) << refused.error().cause;

  HttpClient trusting = client();
  ASSERT_TRUE(trusting.add_trusted_root_pem(server.certificates().ca_pem));
  EXPECT_FALSE(trusting.add_trusted_root_pem("not a certificate"));
  auto accepted = trusting.fetch(get(server.url("/secure")));
  ASSERT_TRUE(accepted) << accepted.error().cause;
  EXPECT_EQ(accepted->body, "secret");

  // A root given to one client is not trusted by the next.
  auto fresh = client().fetch(get(server.url("/secure")));
  ASSERT_FALSE(fresh);
  EXPECT_EQ(fresh.error().kind, HttpErrorKind::tls);
}

// As curl verifies with roots it loads itself: a trusted certificate is an
// anchor even when it is not a self-signed root.
TEST_F(HttpClientTest, ATrustedServerCertificateNeedsNoRootAboveIt) {
  TestServer server(TestServer::Scheme::https);
  server.serve("GET", "/secure", ServerResponse::text(200, "secret"));
  HttpClient http = client();
  ASSERT_TRUE(http.add_trusted_root_pem(server.certificates().server_cert_pem));
  auto accepted = http.fetch(get(server.url("/secure")));
#ifdef _WIN32
  // Schannel builds the chain itself and accepts only one ending in a root.
  ASSERT_FALSE(accepted);
  EXPECT_EQ(accepted.error().kind, HttpErrorKind::tls);
  EXPECT_EQ(accepted.error().cause,
            "schannel: CertGetCertificateChain trust error CERT_TRUST_IS_PARTIAL_CHAIN");
#else
  ASSERT_TRUE(accepted) << accepted.error().cause;
  EXPECT_EQ(accepted->body, "secret");
#endif
}

// Schannel fetches revocation data inside the handshake: a revocation server
// that accepts and never answers must not hold the request past its time-out
// (the unanswered check counts as unknown, or the request times out).
TEST_F(HttpClientTest, ARevocationServerThatNeverAnswersDoesNotOutlastTheTimeOut) {
#ifdef _WIN32
  if (testing::running_under_wine())
    GTEST_SKIP() << "Wine's crypt32 fetches the revocation data of the chain with no time-out: it ignores "
                    "the chain's URL retrieval time-out, and the handshake waits for the revocation server";
#endif
  testing::RawServer revocation([](testing::RawConnection& connection) { connection.wait_closed(90s); });
  TestServer server(TestServer::Scheme::https, revocation.url("/revocation"));
  server.serve("GET", "/secure", ServerResponse::text(200, "secret"));
  HttpClient http = client();
  ASSERT_TRUE(http.add_trusted_root_pem(server.certificates().ca_pem));
  auto reply = std::async(std::launch::async,
                          [&] { return http.fetch({.url = server.url("/secure"), .timeout = 4s}); });
  ASSERT_EQ(reply.wait_for(60s), std::future_status::ready) << "the request outlasted its time-out";
  auto response = reply.get();
  if (response) {
    EXPECT_EQ(response->body, "secret");
  } else {
    EXPECT_EQ(response.error().kind, HttpErrorKind::timeout) << response.error().cause;
  }
#ifdef _WIN32
  EXPECT_GT(revocation.connections(), 0) << "the revocation server was never asked";
#endif
}

TEST_F(HttpClientTest, BuiltInRootsAreParsedOnceHoweverManyClientsConnect) {
  if (!builtin_root_parses()) GTEST_SKIP() << "this TLS library is handed the PEM text at each connection";
  TestServer server(TestServer::Scheme::https);
  server.serve("GET", "/secure", ServerResponse::text(200, "secret"));
  // Each client makes its own connection and its own handshake, with a test
  // root added or with the built-in roots alone.
  std::optional<std::size_t> after_first_round;
  for (int i = 0; i < 3; ++i) {
    HttpClient trusting = client();
    ASSERT_TRUE(trusting.add_trusted_root_pem(server.certificates().ca_pem));
    auto accepted = trusting.fetch(get(server.url("/secure")));
    ASSERT_TRUE(accepted) << accepted.error().cause;
    auto refused = client().fetch(get(server.url("/secure")));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind, HttpErrorKind::tls);
    if (i == 0) after_first_round = builtin_root_parses();
  }
  // Later clients parse nothing: on OpenSSL every transport shares the
  // built-in list parsed once; Schannel's libcurl keeps one store for each of
  // the two lists (with and without the test root).
  EXPECT_EQ(builtin_root_parses(), after_first_round);
#ifdef _WIN32
  EXPECT_EQ(builtin_root_parses(), 2u);
#else
  EXPECT_EQ(builtin_root_parses(), 1u);
#endif
  EXPECT_EQ(server.request_count(), 3u);
}

TEST_F(HttpClientTest, BuiltInRootsAreTheDebianBundle) {
  std::ifstream file("/etc/ssl/certs/ca-certificates.crt");
  std::stringstream bundle;
  bundle << file.rdbuf();
  ASSERT_FALSE(bundle.str().empty());
  EXPECT_EQ(builtin_root_certificates(), bundle.str());
}

TEST_F(HttpClientTest, PlainRequestsGoThroughTheHttpProxy) {
  TestServer server;
  server.serve("GET", "/file", ServerResponse::text(200, "via proxy"));
  testing::TestProxy proxy;
  setenv("HTTP_PROXY", proxy.url().c_str(), 1);  // upper case, which curl alone ignores
  HttpClient http = client();
  auto response = http.fetch(get(server.url("/file")));
  ASSERT_TRUE(response) << response.error().cause;
  EXPECT_EQ(response->body, "via proxy");
  EXPECT_EQ(proxy.requests(), std::vector<std::string>{"GET " + server.url("/file")});
  EXPECT_EQ(server.requests().at(0).header("User-Agent"), "Tarq-Velmora-Launcher/0.4.5");

  // NO_PROXY sends the same address directly.
  setenv("NO_PROXY", "127.0.0.1", 1);
  HttpClient direct = client();
  ASSERT_TRUE(direct.fetch(get(server.url("/file"))));
  EXPECT_EQ(proxy.requests().size(), 1u);
  EXPECT_EQ(server.request_count(), 2u);
}

TEST_F(HttpClientTest, SecureRequestsTunnelThroughTheHttpsProxy) {
  TestServer server(TestServer::Scheme::https);
  server.serve("GET", "/file", ServerResponse::text(200, "tunnelled"));
  testing::TestProxy proxy;
  setenv("https_proxy", proxy.url().c_str(), 1);
  setenv("HTTP_PROXY", "http://127.0.0.1:1", 1);  // for plain http only
  HttpClient http = client();
  ASSERT_TRUE(http.add_trusted_root_pem(server.certificates().ca_pem));
  auto response = http.fetch(get(server.url("/file")));
  ASSERT_TRUE(response) << response.error().cause;
  EXPECT_EQ(response->body, "tunnelled");
  const std::string authority = server.url("").substr(std::string_view("https://").size());
  EXPECT_EQ(proxy.requests(), std::vector<std::string>{"CONNECT " + authority});

  // ALL_PROXY serves when no scheme-specific proxy is set.
  unsetenv("https_proxy");
  setenv("ALL_PROXY", proxy.url().c_str(), 1);
  HttpClient all = client();
  ASSERT_TRUE(all.add_trusted_root_pem(server.certificates().ca_pem));
  ASSERT_TRUE(all.fetch(get(server.url("/file"))));
  EXPECT_EQ(proxy.requests().size(), 2u);
}

TEST_F(HttpClientTest, UnreachableProxyIsAConnectionFailure) {
  setenv("HTTP_PROXY", ("http://127.0.0.1:" + std::to_string(testing::unused_port())).c_str(), 1);
  TestServer server;
  server.serve("GET", "/file", ServerResponse::text(200, "never"));
  HttpClient http = client();
  auto response = http.fetch(get(server.url("/file")));
  ASSERT_FALSE(response);
  EXPECT_EQ(response.error().kind, HttpErrorKind::connect);
  EXPECT_EQ(server.request_count(), 0u);
}

TEST_F(HttpClientTest, DeclaredLengthAndStatusCause) {
  TestServer server;
  ServerResponse lists_length = ServerResponse::text(200, "12345");
  server.serve("GET", "/plain", lists_length);
  server.serve("GET", "/missing", ServerResponse::text(404, "no"));
  HttpClient http = client();
  auto plain = http.fetch(get(server.url("/plain")));
  ASSERT_TRUE(plain) << plain.error().cause;
  EXPECT_EQ(plain->head.content_length, 5u);
  auto missing = http.fetch(get(server.url("/missing")));
  ASSERT_TRUE(missing);
  EXPECT_EQ(missing->head.status, 404);
  EXPECT_EQ(http_status_cause(missing->head.status), "The requested URL returned error: 404");
}

}  // namespace
}  // namespace launcher::core
