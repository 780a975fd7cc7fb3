/*
 * Maps a record type name to its JSON reader and renders the result as a single text line, so
 * reader results can be compared as plain strings.
 */
#include "support/record_reader.hpp"

#include "core/record_schema.hpp"

namespace launcher::testing {

namespace {

template <class R, class Read>
std::string line(Read read, std::string_view input) {
  auto record = read(input);
  // A failed read also yields one line, so errors compare as strings too.
  if (!record) return "err " + record.error().text();
  std::string out = "ok ";
  core::json_detail::write_record(out, *record);
  return out;
}

}  // namespace

std::optional<std::string> read_record_line(std::string_view record, std::string_view input) {
  using namespace core;
  // Names are compared exactly and case-sensitively; anything not listed falls through to nullopt.
  if (record == "ReleaseManifest") return line<ReleaseManifest>(release_manifest_from_json, input);
  if (record == "InstalledRecord") return line<InstalledRecord>(installed_record_from_json, input);
  if (record == "PersistedLauncherSession")
    return line<PersistedLauncherSession>(persisted_session_from_json, input);
  if (record == "AuthResponse") return line<AuthResponse>(auth_response_from_json, input);
  if (record == "AccountResponse") return line<AccountResponse>(account_response_from_json, input);
  if (record == "VerificationCodeResponse")
    return line<VerificationCodeResponse>(verification_code_response_from_json, input);
  return std::nullopt;
}

}  // namespace launcher::testing
