/*
 * Sends the launcher's three requests to the account server and turns each reply into either a
 * body or an error text. request_account_session, fetch_account and request_verification_code each
 * describe their request as an Exchange. Each passes it, with its Texts, to run_exchange, which
 * builds a fresh HTTP client, checks the address, sends, reads the bounded body and applies
 * account_server_error. The first two then parse the body into a record, while the verification
 * call answers the raw body. No state is kept between calls.
 */
#include "account/account_client.hpp"

#include <algorithm>
#include <memory>

#include "core/address_check.hpp"
#include "core/ascii.hpp"
#include "core/fetch.hpp"
#include "core/http_client.hpp"
#include "core/http_reason.hpp"
#include "core/json_writer.hpp"

namespace launcher::account {

using namespace launcher::core;

namespace {

// The failure texts of one exchange (send, body read, answer parse); the
// verification-code texts carry no cause.
struct Texts {
  std::string_view send;
  std::string_view read;
  std::string_view invalid;
  bool with_cause;
};

// The session and account texts carry the transport cause after them; the verification texts are
// shown alone, since their with_cause is false.
constexpr Texts session_texts{"Could not reach the Tarq Velmora account server",
                              "Could not read the Tarq Velmora account response",
                              "The Tarq Velmora account server returned an invalid response.", true};
constexpr Texts account_texts{"Could not check Discord verification",
                              "Could not read Discord verification status",
                              "The Tarq Velmora account server returned an invalid account response.", true};
constexpr Texts verification_texts{"Could not reach the verification service. Please try again.",
                                   "Could not read the verification response. Please try again.",
                                   "Could not read the verification code. Please try again.", false};

constexpr std::string_view reply_too_large = "The reply is larger than allowed.";

// With with_cause false the cause is dropped and the text stands alone; otherwise the cause is
// passed to fail beside the text.
std::unexpected<CommandError> fail_with(std::string_view text, bool with_cause, std::string_view cause) {
  return with_cause ? fail(text, cause) : fail(std::string(text));
}

struct Exchange {
  const char* method;
  const char* path;
  std::string_view token;  // empty: no Authorization header
  bool bearer;
  std::optional<std::string> json_body;
};

// Steps 1 to 5 of every exchange: a fresh client, the address check, the
// request with its own time-out, the whole body (up to its limit), and the
// error rule.
CommandResult<std::string> run_exchange(const Context& context, const Exchange& exchange,
                                        const Texts& texts) {
  auto client = build_http_client(context.proxies);
  if (!client) return std::unexpected(client.error());

  // The path is appended to the configured server text as it is, and the joined URL must pass the
  // release-address check before anything is sent.
  auto url = validate_release_url(context.endpoints.account_server + exchange.path);
  if (!url) return std::unexpected(url.error());

  HttpRequest request;
  request.method = exchange.method;
  request.url = url->href();
  // Only the bearer flag decides whether the header is sent; the token goes out as given, after
  // the Bearer prefix.
  if (exchange.bearer) request.headers.push_back({"Authorization", "Bearer " + std::string(exchange.token)});
  if (exchange.json_body) {
    request.headers.push_back({"Content-Type", "application/json"});
    request.body = *exchange.json_body;
  }
  request.timeout = context.endpoints.account_timeout;

  // The reply is read whole before it is inspected, but never past the limit.
  auto response = fetch_bounded(*client, request, max_document_bytes);
  if (!response) {
    const FetchError& error = response.error();
    // Oversized and half-read bodies count as read failures; a request that failed or was refused
    // counts as a send failure.
    switch (error.failure) {
      case FetchFailure::too_large: return fail_with(texts.read, texts.with_cause, reply_too_large);
      case FetchFailure::body: return fail_with(texts.read, texts.with_cause, error.error.cause);
      case FetchFailure::request:
      case FetchFailure::refused: break;
    }
    return fail_with(texts.send, texts.with_cause, error.error.cause);
  }
  auto status = static_cast<std::uint16_t>(response->head.status);
  if (auto text = account_server_error(status, response->body)) return fail(std::move(*text));
  return std::move(response->body);
}

// The integer at "/errorDetails/status" when it is written as plain digits
// and lies in 100 to 999.
std::optional<std::uint16_t> detail_status(const JsonValue& reply) {
  const JsonValue* status = reply.pointer("/errorDetails/status");
  if (!status || status->kind != JsonKind::Number) return std::nullopt;
  // More than three characters cannot lie in 100 to 999, so longer texts are rejected before
  // parsing; with the check below, e.g. "42" and "1000" both give none.
  if (status->text.size() > 3) return std::nullopt;
  auto value = parse_decimal(status->text);
  if (!value || *value < 100) return std::nullopt;
  return static_cast<std::uint16_t>(*value);
}

}  // namespace

JsonValue json_string_object(std::initializer_list<std::pair<std::string_view, std::string_view>> members) {
  JsonValue object;
  object.kind = JsonKind::Object;
  for (auto [key, value] : members) {
    JsonValue text;
    text.kind = JsonKind::String;
    text.text = value;
    object.members.emplace_back(std::string(key), std::move(text));
  }
  return object;
}

std::optional<std::string> account_server_error(std::uint16_t status, std::string_view body) {
  auto parsed = parse_json(body);
  // A body that is not JSON leaves reply null, so no error member is found; on a 2xx status the
  // body is then let through, and the caller's parser rejects it.
  const JsonValue* reply = parsed ? &*parsed : nullptr;

  std::optional<std::string_view> error;
  if (reply && reply->kind == JsonKind::Object) {
    const JsonValue* member = reply->find("error");
    if (member && member->is_string() && !member->text.empty()) error = member->text;
  }
  bool success = status >= 200 && status <= 299;
  if (success && !error) return std::nullopt;

  std::uint16_t effective = status;
  // On a success status the errorDetails status stands in for the HTTP one; on a failure status
  // the HTTP status is kept. E.g. status 200 with {"error":"Could not
  // authenticate","errorDetails":{"status":401}} gives 401, and so the session-expired text.
  if (success && reply)
    if (auto detail = detail_status(*reply)) effective = *detail;

  if (error) {
    if (effective == 401 &&
        (*error == "Could not authenticate with user token" || *error == "Could not authenticate"))
      return std::string(session_expired_text);
    return std::string(*error);
  }
  // Without an error text the message names the HTTP status, not the detail one; e.g. 503 gives
  // the server text, "503", a space, the reason phrase and a full stop.
  std::string text = "The Tarq Velmora account server returned ";
  text.append(std::to_string(status)).append(" ").append(reason_phrase(status)).append(".");
  return text;
}

CommandResult<AuthResponse> request_account_session(const Context& context, JsonValue body) {
  std::string json;
  json_write_value(json, body);  // members in ascending byte order of their keys
  auto reply = run_exchange(context, {"POST", "/api/v1.7.0-beta/player/getinfo", {}, false, std::move(json)},
                            session_texts);
  if (!reply) return std::unexpected(reply.error());
  // A reply that passes the error rule but does not parse as an AuthResponse gives the
  // invalid-response text, with no cause.
  auto parsed = auth_response_from_json(*reply);
  if (!parsed) return fail(std::string(session_texts.invalid));
  return std::move(*parsed);
}

CommandResult<AccountResponse> fetch_account(const Context& context, std::string_view token) {
  auto reply = run_exchange(context, {"GET", "/api/v1.7.0-beta/player/account", token, true, std::nullopt},
                            account_texts);
  if (!reply) return std::unexpected(reply.error());
  auto parsed = account_response_from_json(*reply);
  if (!parsed) return fail(std::string(account_texts.invalid));
  return std::move(*parsed);
}

CommandResult<std::string> request_verification_code(const Context& context, std::string_view token) {
  return run_exchange(context,
                      {"POST", "/api/v1.7.0-beta/player/discord/verification-code", token, true, "{}"},
                      verification_texts);
}

}  // namespace launcher::account
