/*
 * Tests the account client's three exchanges (session, account and verification code) against a
 * fake account server. They check request format and headers, token checks made before sending,
 * each exchange's failure texts, the 1 MiB reply limit, refused base addresses, untrusted
 * certificates, and where the base address comes from. The table exchange_cases and
 * AccountClient::run let one loop put each exchange through the same scripted replies. The fake
 * server records every request, so tests also prove when nothing was sent.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "account/account_client.hpp"
#include "app/launcher_context.hpp"
#include "config/app_config.hpp"
#include "support/account_fixture.hpp"

using namespace launcher::account;
using namespace launcher::testing;
using launcher::core::CommandResult;

namespace {

// Each test starts with one registered account and a token issued for it. The token is reused as
// the bearer for the account and code exchanges.
class AccountClient : public AccountTest {
 protected:
  void SetUp() override {
    server.add_account({.email = "ann@example.com", .password = "pw", .username = "Ann", .level = 12});
    token = server.issue_token("ann@example.com");
  }

  // The exchange run to its error text ("" on success).
  std::string run(Exchange exchange);

  std::string token;
};

// One exchange run to its error text (or "" on success).
using Run = std::function<std::string()>;

// A null invalid means a 2xx body that is not a record is not an error for that exchange, and run
// returns "".
struct ExchangeCase {
  const char* name;
  Exchange exchange;
  const char* send;     // prefix of the send-failure text
  const char* read;     // prefix of the body-read failure text
  const char* invalid;  // the answer-parse text
};

// The verification texts are whole messages, not prefixes. For that exchange, the loops skip the
// check that text follows the prefix.
const ExchangeCase exchange_cases[] = {
    {"session", Exchange::session, "Could not reach the Tarq Velmora account server: ",
     "Could not read the Tarq Velmora account response: ",
     "The Tarq Velmora account server returned an invalid response."},
    {"account", Exchange::account,
     "Could not check Discord verification: ", "Could not read Discord verification status: ",
     "The Tarq Velmora account server returned an invalid account response."},
    {"verification", Exchange::verification_code,
     "Could not reach the verification service. Please try again.",
     "Could not read the verification response. Please try again.", nullptr},
};

// Maps any expected-like result to "" on success, or to its error message.
std::string error_of(const auto& result) { return result ? std::string() : result.error().message; }

// The session exchange logs in with the fixture's fixed email and password. The other two use the
// issued token.
std::string AccountClient::run(Exchange exchange) {
  switch (exchange) {
    case Exchange::session:
      return error_of(request_account_session(
          context, json_string_object(
                       {{"email", "ann@example.com"}, {"password", "pw"}, {"sessionType", "launcher"}})));
    case Exchange::account: return error_of(fetch_account(context, token));
    case Exchange::verification_code: return error_of(request_verification_code(context, token));
  }
  // Reached only for a value outside the enum. It returns the success text "".
  return {};
}

}  // namespace

// Keys come out sorted by bytes whatever order they were given in: {token, sessionType} is sent
// with sessionType first. Leading and trailing spaces in the email and password are kept, and the
// quoted username comes back unescaped.
TEST_F(AccountClient, RequestBodiesAreCompactWithKeysInByteOrder) {
  auto game =
      request_account_session(context, json_string_object({{"token", token}, {"sessionType", "game"}}));
  ASSERT_TRUE(game) << game.error().message;
  EXPECT_TRUE(game->token.starts_with("game-"));

  server.add_account({.email = " bo@example.com ", .password = " ", .username = "Bo \"B\""});
  auto login = request_account_session(
      context,
      json_string_object({{"sessionType", "launcher"}, {"password", " "}, {"email", " bo@example.com "}}));
  ASSERT_TRUE(login) << login.error().message;
  EXPECT_EQ(login->email, " bo@example.com ");
  EXPECT_EQ(login->username, "Bo \"B\"");

  // Both logins are POSTs to the session path with a JSON body and no Authorization header, since
  // the session token travels in the body.
  auto seen = server.requests();
  ASSERT_EQ(seen.size(), 2u);
  for (const auto& request : seen) {
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.path, FakeAccountServer::session_path);
    EXPECT_EQ(request.header("Content-Type"), "application/json");
    EXPECT_EQ(request.header("User-Agent"), "Tarq-Velmora-Launcher/0.4.5");
    EXPECT_EQ(request.header("Authorization"), std::nullopt);
  }
  EXPECT_EQ(seen[0].body, R"({"sessionType":"game","token":")" + token + R"("})");
  EXPECT_EQ(seen[1].body, R"({"email":" bo@example.com ","password":" ","sessionType":"launcher"})");
}

// The account check is a GET with an empty body. The code request POSTs "{}", and its result is
// the raw reply body, passed on unparsed.
TEST_F(AccountClient, AccountCheckAndCodeRequestCarryTheBearerToken) {
  auto account = fetch_account(context, token);
  ASSERT_TRUE(account) << account.error().message;
  EXPECT_EQ(account->email, "ann@example.com");
  EXPECT_EQ(account->level, 12u);
  auto code = request_verification_code(context, token);
  ASSERT_TRUE(code) << code.error().message;
  EXPECT_EQ(*code, R"({"verified":false,"code":"ABCD2345","expiresIn":600})");

  auto seen = server.requests();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].method, "GET");
  EXPECT_EQ(seen[0].path, FakeAccountServer::account_path);
  EXPECT_EQ(seen[0].header("Authorization"), "Bearer " + token);
  EXPECT_EQ(seen[0].body, "");
  EXPECT_EQ(seen[1].method, "POST");
  EXPECT_EQ(seen[1].path, FakeAccountServer::verification_code_path);
  EXPECT_EQ(seen[1].header("Authorization"), "Bearer " + token);
  EXPECT_EQ(seen[1].header("Content-Type"), "application/json");
  EXPECT_EQ(seen[1].body, "{}");
}

TEST_F(AccountClient, TokenThatCannotBeAHeaderFailsBeforeContactingTheServer) {
  // Tokens with control bytes (0x01, LF, CR, DEL, NUL) fail before any connection: the request
  // count stays zero. A tab is let through, so the server gets it and answers with an expired
  // session.
  for (std::string bad : {std::string("tok\x01"), std::string("to\nk"), std::string("tok\r"),
                          std::string("t\x7f"), std::string("t\0k", 3)}) {
    auto account = fetch_account(context, bad);
    ASSERT_FALSE(account);
    EXPECT_TRUE(account.error().message.starts_with("Could not check Discord verification: "))
        << account.error().message;
    auto code = request_verification_code(context, bad);
    ASSERT_FALSE(code);
    EXPECT_EQ(code.error().message, "Could not reach the verification service. Please try again.");
  }
  EXPECT_EQ(server.requests().size(), 0u);

  // A tab is carried.
  std::string tabbed = "tab\ttoken";
  auto account = fetch_account(context, tabbed);
  ASSERT_FALSE(account);
  EXPECT_EQ(account.error().message, session_expired_text);
  ASSERT_EQ(server.requests().size(), 1u);
  EXPECT_EQ(server.requests()[0].header("Authorization"), "Bearer " + tabbed);
}

// For each exchange, in turn: a body cut short gives the read prefix (with a cause for session and
// account); a 2xx reply that is not the record gives the invalid text; 401 replies, including a
// 200 scripted with 401 as its third argument, give session_expired_text; other errors give the
// server's own text; an empty 503 names the status; and a delay past account_timeout gives the
// send prefix.
TEST_F(AccountClient, EachExchangeHasItsOwnFailureTexts) {
  for (const ExchangeCase& c : exchange_cases) {
    SCOPED_TRACE(c.name);
    // The body stops halfway.
    server.script(c.exchange, ScriptedReply::cut_short());
    std::string read = run(c.exchange);
    EXPECT_TRUE(read.starts_with(c.read)) << read;
    if (c.exchange != Exchange::verification_code) {
      EXPECT_GT(read.size(), std::strlen(c.read));
    }

    // A 2xx answer that is not the record (the code request hands on the body).
    server.script(c.exchange, ScriptedReply::json(200, "not json"));
    std::string invalid = run(c.exchange);
    EXPECT_EQ(invalid, c.invalid ? c.invalid : "");
    if (c.exchange == Exchange::session) {
      // A session reply with only a token and an email is also rejected as invalid.
      server.script(c.exchange, ScriptedReply::json(200, R"({"token":"t","email":"e"})"));
      EXPECT_EQ(run(c.exchange), c.invalid);
    }

    // The error rule applies to all three, with its exact texts.
    server.script(c.exchange, ScriptedReply::error(401, "Could not authenticate"));
    EXPECT_EQ(run(c.exchange), session_expired_text);
    server.script(c.exchange, ScriptedReply::error(200, "Could not authenticate", 401));
    EXPECT_EQ(run(c.exchange), session_expired_text);
    server.script(c.exchange, ScriptedReply::error(429, "Slow down"));
    EXPECT_EQ(run(c.exchange), "Slow down");
    server.script(c.exchange, ScriptedReply::json(503, ""));
    EXPECT_EQ(run(c.exchange), "The Tarq Velmora account server returned 503 Service Unavailable.");

    // Nothing answers in time: the exchange's own time-out, not the client's 900 s.
    context.endpoints.account_timeout = std::chrono::milliseconds(300);
    auto slow = ScriptedReply::json(200, "{}");
    slow.delay = std::chrono::milliseconds(3000);
    server.script(c.exchange, slow);
    std::string timed_out = run(c.exchange);
    EXPECT_TRUE(timed_out.starts_with(c.send)) << timed_out;
    // The time-out goes back to 20 s, so the next exchange in the loop starts from the usual
    // setting.
    context.endpoints.account_timeout = std::chrono::seconds(20);
  }
}

// A reply is read whole but never past 1 MiB: a longer one, declared or
// received, fails as a body that could not be read, before it is parsed.
TEST_F(AccountClient, RepliesOverOneMebibyteFailAsUnreadable) {
  // The 21-character error JSON gets 1,048,556 spaces before its closing brace, making 1,048,577
  // bytes, one past the limit. The session and account texts are the read prefix plus the cause.
  // The verification text is its prefix alone.
  constexpr std::size_t limit = 1'048'576;
  const std::string cause = "The reply is larger than allowed.";
  for (const ExchangeCase& c : exchange_cases) {
    SCOPED_TRACE(c.name);
    const std::string expected =
        c.exchange == Exchange::verification_code ? std::string(c.read) : c.read + cause;
    // An error reply too: its text would come from the parsed body.
    std::string padded = R"({"error":"Slow down"})";
    padded.insert(padded.size() - 1, std::string(limit + 1 - padded.size(), ' '));
    server.script(c.exchange, ScriptedReply::json(429, padded));
    EXPECT_EQ(run(c.exchange), expected);

    // Declared over the limit: refused on the head, before the body comes.
    auto declared = ScriptedReply::json(200, "{}");
    declared.declared_length = limit + 1;
    server.script(c.exchange, declared);
    EXPECT_EQ(run(c.exchange), expected);

    // Exactly the limit is read.
    padded.pop_back();
    padded.back() = '}';
    server.script(c.exchange, ScriptedReply::json(429, padded));
    EXPECT_EQ(run(c.exchange), "Slow down");
  }
}

// Every base here fails before any request reaches the fake server. A closed local port fails on
// connect. Plain http to a non-local host, credentials in the URL, and a missing scheme are
// refused with the same fixed text by all three exchanges.
TEST_F(AccountClient, UnreachableOrRefusedAddresses) {
  struct Case {
    std::string base;
    const char* session;  // the text, or its prefix when it ends with ": "
  };
  const Case cases[] = {
      {"http://127.0.0.1:" + std::to_string(unused_port()),
       "Could not reach the Tarq Velmora account server: "},
      {"http://example.invalid",
       "Release downloads must use HTTPS. HTTP is allowed only for localhost development."},
      {"https://user:pw@127.0.0.1:1", "Credentials are not allowed inside release URLs."},
      {"no scheme", "The release manifest contains an invalid URL."},
  };
  for (const Case& c : cases) {
    context.endpoints.account_server = c.base;
    auto login = request_account_session(context, json_string_object({{"sessionType", "launcher"}}));
    ASSERT_FALSE(login) << c.base;
    std::string expected = c.session;
    if (expected.ends_with(": ")) {
      EXPECT_TRUE(login.error().message.starts_with(expected)) << login.error().message;
      EXPECT_GT(login.error().message.size(), expected.size());
    } else {
      EXPECT_EQ(login.error().message, expected) << c.base;
      EXPECT_EQ(error_of(fetch_account(context, token)), expected);
      EXPECT_EQ(error_of(request_verification_code(context, token)), expected);
    }
  }
  // The base address is restored, and the count confirms that no case reached the real fake
  // server.
  context.endpoints.account_server = server.base();
  EXPECT_EQ(server.requests().size(), 0u);
}

// The TLS handshake fails on the unknown certificate, giving the send prefix, and the server
// records no account request.
TEST(AccountClientHttps, ServerWithAnUntrustedCertificateIsNotReached) {
  FakeAccountServer server(TestServer::Scheme::https);
  auto context = test_context();
  context.endpoints.account_server = server.base();
  auto account = fetch_account(context, "tok");
  ASSERT_FALSE(account);
  EXPECT_TRUE(account.error().message.starts_with("Could not check Discord verification: "))
      << account.error().message;
  EXPECT_EQ(server.count(Exchange::account), 0u);
}

TEST(AccountClientBase, IsTheBuildSettingInTheLaunchersContext) {
  // With the override variable removed, the launcher's context must carry the build-time account
  // server base.
  launcher::testing::ScopedEnv test_server("LAUNCHER_TEST_ACCOUNT_SERVER", std::nullopt);
  launcher::core::TaskRuntime runtime;
  EXPECT_EQ(launcher::app::launcher_context(runtime).endpoints.account_server,
            std::string(launcher::config::account_server_base()));
}
