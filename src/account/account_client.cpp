#include "account/account_client.hpp"

namespace launcher::account {

using namespace launcher::core;

namespace {
constexpr const char* pending = "This launcher command is not available in this build yet.";
}

JsonValue json_string_object(
    std::initializer_list<std::pair<std::string_view, std::string_view>> members) {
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

CommandResult<AuthResponse> request_account_session(JsonValue) { return fail(pending); }
CommandResult<AccountResponse> fetch_account(std::string_view) { return fail(pending); }
CommandResult<std::string> request_verification_code(std::string_view) { return fail(pending); }
std::optional<std::string> account_server_error(std::uint16_t, std::string_view) {
  return pending;
}
std::string account_server_base() { return {}; }
void set_account_server_base_for_testing(std::optional<std::string>) {}

}  // namespace launcher::account
