#pragma once
// A fake account server on 127.0.0.1 for account and launch tests. It answers
// the launcher's three exchanges the way the real server does, holds accounts
// and their tokens, and can be scripted to fail, stall or hold a reply.
//
//   launcher::testing::FakeAccountServer server;
//   context.endpoints.account_server = server.base();  // the commands now talk to it
//   server.add_account({.email = "ann@example.com", .password = "pw", .username = "Ann",
//                       .level = 12});
//   // sign-in: POST getinfo {"email","password","sessionType":"launcher"} -> a new token
//   // launch:  POST getinfo {"sessionType":"game","token":T}              -> a game token
//   server.script(Exchange::account, ScriptedReply::error(401, "Could not authenticate"));
//   auto hold = server.hold_next(Exchange::account);  // the next account check waits
//   ... start a command on another thread ...
//   hold->wait_arrived();  ... sign out meanwhile ...  hold->release();
//
// Answers when nothing is scripted:
// - session request: a JSON body that is not an object, or lacks `sessionType`:
//   400 {"error":"Invalid session request"}. "launcher": `email` and `password`
//   must match an account byte for byte, else 401 {"error":"Could not
//   authenticate"}; the answer is {"token","email","username"} with a fresh
//   account token. "game": `token` must be a live account token, else 401
//   {"error":"Could not authenticate with user token"}; the answer carries a
//   fresh game token (see game_tokens()).
// - account check: "Authorization: Bearer T" with a live account token, else 401
//   {"error":"Could not authenticate with user token"}; the answer is
//   {"discord_verified","email","level","username"} as the account says.
// - verification code: the same token check; a verified account answers
//   {"verified":true}, any other {"verified":false,"code","expiresIn"}.
//
// Every handler runs on a server thread; every method here may be called from
// any thread. Destroying the server releases every held reply.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/test_server.hpp"

namespace launcher::testing {

struct FakeAccount {
  std::string email{};
  std::string password{};
  std::string username{};
  std::optional<std::uint32_t> level{};  // absent: the key is left out of the account answer
  bool discord_verified = false;

  // How the account check describes the account; the sign-in answer always
  // carries `email` and `username` above.
  bool answer_email = true;                      // false: no `email` key
  std::optional<std::string> answer_email_as{};  // an e-mail other than `email`
  bool answer_username = true;                   // false: no `username` key

  // The verification code and its lifetime in seconds.
  std::string code = "ABCD2345";
  std::uint32_t code_lifetime = 600;
};

enum class Exchange { session, account, verification_code };

// A reply given in place of the server's own answer.
struct ScriptedReply {
  int status = 200;
  std::string body;                              // sent as is, with Content-Type: application/json
  std::chrono::milliseconds delay{0};            // before the head
  std::optional<std::uint64_t> drop_after;       // close the connection after this many body bytes
  std::optional<std::uint64_t> declared_length;  // announce this Content-Length instead

  static ScriptedReply json(int status, std::string body);
  // {"error": text} and, when given, {"errorDetails":{"status": details}}.
  static ScriptedReply error(int status, std::string text, std::optional<int> details_status = std::nullopt);
  // A body that stops halfway: the client's body read fails.
  static ScriptedReply cut_short(int status = 200);
};

// One held reply: the request waits at the server until released.
class HeldReply {
 public:
  // Waits until the held request has reached the server; false on time-out.
  bool wait_arrived(std::chrono::milliseconds limit = std::chrono::seconds(20));
  // Lets the reply go (the normal answer, or a scripted one).
  void release();
  bool arrived();

  struct State;
  explicit HeldReply(std::shared_ptr<State> state) : state_(std::move(state)) {}

 private:
  std::shared_ptr<State> state_;
};

class FakeAccountServer {
 public:
  static constexpr std::string_view session_path = "/api/v1.7.0-beta/player/getinfo";
  static constexpr std::string_view account_path = "/api/v1.7.0-beta/player/account";
  static constexpr std::string_view verification_code_path =
      "/api/v1.7.0-beta/player/discord/verification-code";

  // Starts listening and points this process's account client at it (the last
  // server made wins). `https` serves TLS under a test root the launcher does
  // not trust.
  explicit FakeAccountServer(TestServer::Scheme scheme = TestServer::Scheme::http);
  ~FakeAccountServer();
  FakeAccountServer(const FakeAccountServer&) = delete;
  FakeAccountServer& operator=(const FakeAccountServer&) = delete;

  // "http://127.0.0.1:PORT"
  std::string base() const;
  TestServer& http() { return *server_; }

  void add_account(FakeAccount account);
  // Changes an account in place (e.g. its level or Discord state).
  void update_account(std::string_view email, const std::function<void(FakeAccount&)>& change);
  // The token the next sign-in of that account receives (then fresh ones again).
  void set_next_token(std::string_view email, std::string token);
  // A live account token for the account, as a sign-in would give.
  std::string issue_token(std::string_view email);
  // The account check and the verification code then answer 401 for it.
  void revoke_token(std::string_view token);
  void revoke_all_tokens();

  // The next `count` requests of that exchange get `reply` (count < 0: every one).
  void script(Exchange exchange, ScriptedReply reply, int count = 1);
  void clear_scripts();
  // The next request of that exchange waits at the server until released.
  std::shared_ptr<HeldReply> hold_next(Exchange exchange);

  // Every request that arrived, in order (all paths).
  std::vector<ServerRequest> requests() const;
  std::size_t count(Exchange exchange) const;
  // The game tokens handed out, in order.
  std::vector<std::string> game_tokens() const;

  struct State;

 private:
  void handle(Exchange exchange, const ServerRequest& request, ServerResponse& response);

  std::shared_ptr<State> state_;
  std::unique_ptr<TestServer> server_;
};

}  // namespace launcher::testing
