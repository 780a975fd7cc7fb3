/*
 * Plays an account server for tests on a TestServer: three routes feed handle(), which counts the
 * request, may block on a held reply, then replays the first scripted reply for that exchange or
 * answers from in-memory accounts and tokens. All mutable data sits in one State behind one mutex,
 * shared by the test thread and handler threads. Tests seed accounts, tokens, scripts and holds,
 * then read counts, game tokens and requests. The destructor releases leftover holds so blocked
 * handlers can finish.
 */
#include "support/fake_account_server.hpp"

#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <random>

#include "account/account_client.hpp"
#include "core/json_value.hpp"
#include "core/json_writer.hpp"

namespace launcher::testing {

namespace {

// Every reply, success or error, is labelled as JSON.
void answer(ServerResponse& response, int status, std::string body) {
  response.status = status;
  response.body = std::move(body);
  response.set_header("Content-Type", "application/json");
}

// Builds a body such as {"error":"Could not authenticate"}, with the text quoted by json_quoted.
void answer_error(ServerResponse& response, int status, std::string_view text) {
  answer(response, status, "{\"error\":" + core::json_quoted(text) + "}");
}

// Two hex digits per byte, high nibble first, so 12 bytes give 24 characters; the engine is per
// thread because handlers and the test run on different threads.
std::string random_hex(std::size_t bytes) {
  static thread_local std::mt19937_64 engine{std::random_device{}()};
  constexpr char digits[] = "0123456789abcdef";
  std::string out;
  for (std::size_t i = 0; i < bytes; ++i) {
    auto b = static_cast<unsigned>(engine() & 0xff);
    out += digits[b >> 4];
    out += digits[b & 15];
  }
  return out;
}

// Yields null both for a missing member and for one that is not a string, so callers treat the two
// alike.
const core::JsonValue* string_member(const core::JsonValue& object, std::string_view key) {
  const core::JsonValue* value = object.find(key);
  return value && value->is_string() ? value : nullptr;
}

}  // namespace

// Shared between the waiting handler and the test's HeldReply; one condition variable signals both
// arrival and release.
struct HeldReply::State {
  std::mutex mutex;
  std::condition_variable cv;
  bool arrived = false;
  bool released = false;
};

// False when the limit passes before a request has reached the hold.
bool HeldReply::wait_arrived(std::chrono::milliseconds limit) {
  std::unique_lock lock(state_->mutex);
  return state_->cv.wait_for(lock, limit, [&] { return state_->arrived; });
}

void HeldReply::release() {
  std::lock_guard lock(state_->mutex);
  state_->released = true;
  state_->cv.notify_all();
}

bool HeldReply::arrived() {
  std::lock_guard lock(state_->mutex);
  return state_->arrived;
}

ScriptedReply ScriptedReply::json(int status, std::string body) {
  ScriptedReply reply;
  reply.status = status;
  reply.body = std::move(body);
  return reply;
}

// For example error(401, "no", 403) gives {"error":"no","errorDetails":{"status":403}}.
ScriptedReply ScriptedReply::error(int status, std::string text, std::optional<int> details_status) {
  std::string body = "{\"error\":" + core::json_quoted(text);
  if (details_status) body += ",\"errorDetails\":{\"status\":" + std::to_string(*details_status) + "}";
  body += "}";
  return json(status, std::move(body));
}

ScriptedReply ScriptedReply::cut_short(int status) {
  ScriptedReply reply = json(status, R"({"token":"cut-short-reply","email":"x","username":"y"})");
  reply.drop_after = 10;
  return reply;
}

// Read and written only under mutex, from the test thread and the server's handler threads alike.
struct FakeAccountServer::State {
  struct Script {
    ScriptedReply reply;
    // How many more requests this reply answers; handle pops the script when it reaches zero, and
    // a count of zero or less never pops.
    int remaining;
  };

  mutable std::mutex mutex;
  std::vector<FakeAccount> accounts;
  std::map<std::string, std::string> tokens;      // live account token -> e-mail
  std::map<std::string, std::string> next_token;  // e-mail -> token of its next sign-in
  std::vector<std::string> game_tokens;
  std::map<Exchange, std::deque<Script>> scripts;
  // Each hold applies to one request of its exchange, in the order the holds were queued.
  std::map<Exchange, std::deque<std::shared_ptr<HeldReply::State>>> holds;
  // Keeps every hold, including ones already taken by a request, so the destructor can release any
  // handler still waiting.
  std::vector<std::shared_ptr<HeldReply::State>> all_holds;
  std::map<Exchange, std::size_t> counts;
  std::uint64_t serial = 0;

  FakeAccount* find(std::string_view email) {
    for (auto& account : accounts)
      if (account.email == email) return &account;
    return nullptr;
  }

  // The first call fresh_token("acct") gives "acct-1-" followed by 24 hex digits; serial keeps
  // tokens distinct even if the random part repeats.
  std::string fresh_token(const char* kind) {
    return std::string(kind) + "-" + std::to_string(++serial) + "-" + random_hex(12);
  }

  // The account of a live token from "Authorization: Bearer T".
  FakeAccount* bearer_account(const ServerRequest& request) {
    auto header = request.header("Authorization");
    constexpr std::string_view prefix = "Bearer ";
    if (!header || !header->starts_with(prefix)) return nullptr;
    auto it = tokens.find(header->substr(prefix.size()));
    return it == tokens.end() ? nullptr : find(it->second);
  }
};

FakeAccountServer::FakeAccountServer(TestServer::Scheme scheme)
    : state_(std::make_shared<State>()), server_(std::make_unique<TestServer>(scheme)) {
  // Each route forwards to handle with its own exchange, so one handler serves all three paths.
  auto bind = [this](Exchange exchange) {
    return [this, exchange](const ServerRequest& request, ServerResponse& response) {
      handle(exchange, request, response);
    };
  };
  server_->route("POST", std::string(session_path), bind(Exchange::session));
  server_->route("GET", std::string(account_path), bind(Exchange::account));
  server_->route("POST", std::string(verification_code_path), bind(Exchange::verification_code));
}

// Releases holds before the server goes away; a handler waiting on an unreleased hold would
// otherwise never return.
FakeAccountServer::~FakeAccountServer() {
  {
    std::lock_guard lock(state_->mutex);
    for (auto& hold : state_->all_holds) {
      std::lock_guard hold_lock(hold->mutex);
      hold->released = true;
      hold->cv.notify_all();
    }
  }
  server_.reset();
}

std::string FakeAccountServer::base() const {
  std::string url = server_->url("/");
  if (url.ends_with('/')) url.pop_back();
  return url;
}

void FakeAccountServer::add_account(FakeAccount account) {
  std::lock_guard lock(state_->mutex);
  state_->accounts.push_back(std::move(account));
}

// An unknown e-mail is ignored; change runs under the state mutex, so it must not call back into
// this server.
void FakeAccountServer::update_account(std::string_view email,
                                       const std::function<void(FakeAccount&)>& change) {
  std::lock_guard lock(state_->mutex);
  if (FakeAccount* account = state_->find(email)) change(*account);
}

// The next successful launcher sign-in for that e-mail gets this token once; later sign-ins get
// fresh ones.
void FakeAccountServer::set_next_token(std::string_view email, std::string token) {
  std::lock_guard lock(state_->mutex);
  state_->next_token[std::string(email)] = std::move(token);
}

std::string FakeAccountServer::issue_token(std::string_view email) {
  std::lock_guard lock(state_->mutex);
  std::string token = state_->fresh_token("acct");
  state_->tokens[token] = std::string(email);
  return token;
}

// Only the token stops working; the account stays and can sign in again.
void FakeAccountServer::revoke_token(std::string_view token) {
  std::lock_guard lock(state_->mutex);
  state_->tokens.erase(std::string(token));
}

void FakeAccountServer::revoke_all_tokens() {
  std::lock_guard lock(state_->mutex);
  state_->tokens.clear();
}

void FakeAccountServer::script(Exchange exchange, ScriptedReply reply, int count) {
  std::lock_guard lock(state_->mutex);
  state_->scripts[exchange].push_back({std::move(reply), count});
}

void FakeAccountServer::clear_scripts() {
  std::lock_guard lock(state_->mutex);
  state_->scripts.clear();
}

// The HeldReply wraps the same State the handler will wait on.
std::shared_ptr<HeldReply> FakeAccountServer::hold_next(Exchange exchange) {
  auto hold = std::make_shared<HeldReply::State>();
  std::lock_guard lock(state_->mutex);
  state_->holds[exchange].push_back(hold);
  state_->all_holds.push_back(hold);
  return std::make_shared<HeldReply>(hold);
}

std::vector<ServerRequest> FakeAccountServer::requests() const { return server_->requests(); }

std::size_t FakeAccountServer::count(Exchange exchange) const {
  std::lock_guard lock(state_->mutex);
  auto it = state_->counts.find(exchange);
  return it == state_->counts.end() ? 0 : it->second;
}

std::vector<std::string> FakeAccountServer::game_tokens() const {
  std::lock_guard lock(state_->mutex);
  return state_->game_tokens;
}

void FakeAccountServer::handle(Exchange exchange, const ServerRequest& request, ServerResponse& response) {
  std::shared_ptr<HeldReply::State> hold;
  {
    std::lock_guard lock(state_->mutex);
    // Counted before any hold, so a held request already shows in count().
    ++state_->counts[exchange];
    auto& holds = state_->holds[exchange];
    if (!holds.empty()) {
      hold = holds.front();
      holds.pop_front();
    }
  }
  if (hold) {
    std::unique_lock lock(hold->mutex);
    hold->arrived = true;
    hold->cv.notify_all();
    // Waits on the hold's own mutex with the state mutex free, so the test can script, query or
    // release meanwhile.
    hold->cv.wait(lock, [&] { return hold->released; });
  }

  // Scripts are read after the hold ends, so one queued while a request was held still answers it.
  std::lock_guard lock(state_->mutex);
  auto& scripts = state_->scripts[exchange];
  if (!scripts.empty()) {
    State::Script& next = scripts.front();
    const ScriptedReply& reply = next.reply;
    answer(response, reply.status, reply.body);
    response.delay_before_head = reply.delay;
    response.drop_after = reply.drop_after;
    response.declared_length = reply.declared_length;
    // With count 2, the first request leaves remaining at 1 and the second brings it to 0 and pops
    // the script.
    if (next.remaining > 0 && --next.remaining == 0) scripts.pop_front();
    return;
  }

  switch (exchange) {
    case Exchange::session: {
      auto body = core::parse_json(request.body);
      const core::JsonValue* type =
          body && body->kind == core::JsonKind::Object ? string_member(*body, "sessionType") : nullptr;
      if (!type) return answer_error(response, 400, "Invalid session request");
      // A game session trades a live account token for a new game token, which is recorded but
      // never made a live account token, so bearer requests with it fail.
      if (type->text == "game") {
        const core::JsonValue* token = string_member(*body, "token");
        auto it = token ? state_->tokens.find(token->text) : state_->tokens.end();
        FakeAccount* account = it == state_->tokens.end() ? nullptr : state_->find(it->second);
        if (!account) return answer_error(response, 401, "Could not authenticate with user token");
        std::string game = state_->fresh_token("game");
        state_->game_tokens.push_back(game);
        return answer(response, 200,
                      "{\"token\":" + core::json_quoted(game) +
                          ",\"email\":" + core::json_quoted(account->email) +
                          ",\"username\":" + core::json_quoted(account->username) + "}");
      }
      const core::JsonValue* email = string_member(*body, "email");
      const core::JsonValue* password = string_member(*body, "password");
      // Any session type other than game or launcher is rejected here as well.
      if (type->text != "launcher" || !email || !password)
        return answer_error(response, 400, "Invalid session request");
      FakeAccount* account = state_->find(email->text);
      if (!account || account->password != password->text)
        return answer_error(response, 401, "Could not authenticate");
      std::string token;
      if (auto it = state_->next_token.find(account->email); it != state_->next_token.end()) {
        token = std::move(it->second);
        state_->next_token.erase(it);
      } else {
        token = state_->fresh_token("acct");
      }
      // Either way the token becomes live, so bearer requests carrying it authenticate.
      state_->tokens[token] = account->email;
      return answer(response, 200,
                    "{\"token\":" + core::json_quoted(token) +
                        ",\"email\":" + core::json_quoted(account->email) +
                        ",\"username\":" + core::json_quoted(account->username) + "}");
    }
    case Exchange::account: {
      FakeAccount* account = state_->bearer_account(request);
      if (!account) return answer_error(response, 401, "Could not authenticate with user token");
      std::string body = "{\"discord_verified\":";
      body += account->discord_verified ? "true" : "false";
      // The e-mail is sent only when answer_email is set, as answer_email_as if present and the
      // real address otherwise; level and username are likewise optional.
      if (account->answer_email)
        body += ",\"email\":" + core::json_quoted(account->answer_email_as.value_or(account->email));
      if (account->level) body += ",\"level\":" + std::to_string(*account->level);
      if (account->answer_username) body += ",\"username\":" + core::json_quoted(account->username);
      body += "}";
      return answer(response, 200, std::move(body));
    }
    case Exchange::verification_code: {
      FakeAccount* account = state_->bearer_account(request);
      if (!account) return answer_error(response, 401, "Could not authenticate with user token");
      // A verified account gets no code or expiry.
      if (account->discord_verified) return answer(response, 200, R"({"verified":true})");
      return answer(response, 200,
                    "{\"verified\":false,\"code\":" + core::json_quoted(account->code) +
                        ",\"expiresIn\":" + std::to_string(account->code_lifetime) + "}");
    }
  }
}

}  // namespace launcher::testing
