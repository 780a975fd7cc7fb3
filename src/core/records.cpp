/*
 * Public entry points that bind each record type to the schema-driven reader and writer. Each
 * *_from_json call reads a whole input into one record or a JsonError carrying position. Each
 * *_to_json or *_reply call writes one record in compact form, except the installed record.
 */
#include "core/records.hpp"

#include "core/record_schema.hpp"

namespace launcher::core {

using json_detail::read_document;

std::expected<ReleaseManifest, JsonError> release_manifest_from_json(std::string_view input) {
  return read_document<ReleaseManifest>(input);
}

std::expected<InstalledRecord, JsonError> installed_record_from_json(std::string_view input) {
  return read_document<InstalledRecord>(input);
}

std::expected<PersistedLauncherSession, JsonError> persisted_session_from_json(std::string_view input) {
  return read_document<PersistedLauncherSession>(input);
}

std::expected<AuthResponse, JsonError> auth_response_from_json(std::string_view input) {
  return read_document<AuthResponse>(input);
}

std::expected<AccountResponse, JsonError> account_response_from_json(std::string_view input) {
  return read_document<AccountResponse>(input);
}

std::expected<VerificationCodeResponse, JsonError> verification_code_response_from_json(
    std::string_view input) {
  return read_document<VerificationCodeResponse>(input);
}

using json_detail::record_json;

std::string installed_record_to_json(const InstalledRecord& record) {
  // The only record written in the indented layout, one key per line with two-space indentation,
  // e.g. "{\n  \"version\": ...".
  return record_json(record, JsonLayout::indented);
}

std::string persisted_session_to_json(const PersistedLauncherSession& session) {
  return record_json(session);
}

std::string download_progress_to_json(const DownloadProgress& progress) { return record_json(progress); }

// The reply functions take their record by value but only read it; record_json writes every
// declared key, null for empty optionals.
std::string install_state_reply(InstallState state) { return record_json(state); }

std::string update_check_reply(UpdateCheckResult result) { return record_json(result); }

std::string sign_out_reply(SignOutResult result) { return record_json(result); }

std::string session_view_to_json(const LauncherSessionView& view) { return record_json(view); }

std::string session_view_reply(LauncherSessionView view) { return record_json(view); }

std::string verification_code_reply(VerificationCodeView view) { return record_json(view); }

}  // namespace launcher::core
