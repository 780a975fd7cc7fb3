// account_server_error over any status (the first two bytes, big-endian) and
// body (the rest), then the verification-code reply rules on the bodies it
// lets through. A reply passes only with a 2xx status and no error member;
// anything else gets one text (valid UTF-8): the server's error (or the expired-session
// text for its two authentication errors) or the status line. A code the
// rules accept is eight letters of the code alphabet valid for 1 to 600 s,
// unless the account is already verified.
#include <string>
#include <string_view>

#include "account/account_client.hpp"
#include "account/session_rules.hpp"
#include "core/json_value.hpp"
#include "core/records.hpp"
#include "core/utf8.hpp"
#include "fuzz/check.hpp"

namespace {

using namespace launcher::core;
using launcher::account::session_expired_text;

bool in_alphabet(char c) { return (c >= 'A' && c <= 'Z' && c != 'I' && c != 'O') || (c >= '2' && c <= '9'); }

void check_verification_code(std::string_view body) {
  auto view = launcher::account::parse_verification_code(body);
  if (!view) {
    const bool unreadable = !verification_code_response_from_json(body);
    FUZZ_CHECK(view.error().message ==
               (unreadable ? "Could not read the verification code. Please try again."
                           : "The verification code response was incomplete. Please try again."));
    return;
  }
  if (!view->verified) {
    FUZZ_CHECK(view->code && view->code->size() == 8);
    for (char c : *view->code) FUZZ_CHECK(in_alphabet(c));
    FUZZ_CHECK(view->expiresIn && *view->expiresIn >= 1 && *view->expiresIn <= 600);
  }
  auto reply = parse_json(verification_code_reply(*view));
  FUZZ_CHECK(reply && reply->kind == JsonKind::Object);
  const JsonValue* verified = reply->find("verified");
  FUZZ_CHECK(verified && verified->kind == JsonKind::Bool && verified->boolean == view->verified);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const auto status = static_cast<std::uint16_t>(data[0] << 8 | data[1]);
  const std::string_view body = launcher::fuzz::bytes(data + 2, size - 2);

  auto parsed = parse_json(body);
  const JsonValue* error = parsed && parsed->kind == JsonKind::Object ? parsed->find("error") : nullptr;
  const bool has_error = error && error->is_string() && !error->text.empty();
  const bool success = status >= 200 && status <= 299;

  auto text = launcher::account::account_server_error(status, body);
  if (success && !has_error) {
    FUZZ_CHECK(!text);
    check_verification_code(body);
    return 0;
  }
  FUZZ_CHECK(text && !text->empty() && is_valid_utf8(*text));
  if (has_error) {
    const bool auth =
        error->text == "Could not authenticate with user token" || error->text == "Could not authenticate";
    FUZZ_CHECK(*text == error->text || (auth && *text == session_expired_text));
  } else {
    const std::string line = "The Tarq Velmora account server returned " + std::to_string(status) + " ";
    FUZZ_CHECK(text->starts_with(line) && text->ends_with(".") && text->size() > line.size() + 1);
  }
  return 0;
}
