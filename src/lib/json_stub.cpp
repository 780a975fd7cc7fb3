// Placeholder until the reader lands.
#include "lib/json.hpp"
#include "lib/records.hpp"
namespace launcher::core {
std::string JsonError::text() const {
  return message + " at line " + std::to_string(line) + " column " + std::to_string(column);
}
// Walks members in stored order and returns the first whose key matches, so with duplicate keys
// the earlier one wins; nullptr when no key matches.
const JsonValue* JsonValue::find(std::string_view key) const {
  for (auto& [k, v] : members)
    if (k == key) return &v;
  return nullptr;
}
// Only a value of String kind converts; any other kind, a number among them, yields the error text
// instead.
std::expected<std::string, std::string> json_as_string(const JsonValue& v) {
  if (v.kind == JsonKind::String) return v.text;
  return std::unexpected(std::string("invalid type, expected a string"));
}
std::expected<bool, std::string> json_as_bool(const JsonValue& v) {
  if (v.kind == JsonKind::Bool) return v.boolean;
  return std::unexpected(std::string("invalid type, expected a boolean"));
}
// Only a quote or a backslash gets a backslash put before it; every other byte is appended
// unchanged between the two quotes.
void json_write_string(std::string& out, std::string_view text) {
  out += '"';
  for (char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  out += '"';
}
// Each reply below answers the JSON literal null, whatever value it is given.
std::string install_state_reply(InstallState) { return "null"; }
std::string update_check_reply(UpdateCheckResult) { return "null"; }
std::string sign_out_reply(SignOutResult) { return "null"; }
std::string session_view_to_json(const LauncherSessionView&) { return "null"; }
std::string session_view_reply(LauncherSessionView) { return "null"; }
std::string verification_code_reply(VerificationCodeView) { return "null"; }
}  // namespace launcher::core
