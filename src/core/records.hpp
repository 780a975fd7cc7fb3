/*
 * Plain data records for the launcher: a release manifest with one client artifact and optional
 * per-platform runtimes, the record of what is installed, a saved session, the server's
 * authentication, account and verification-code replies, and the progress, state and view records
 * sent back out. Incoming text becomes a record through a reader that returns it, or a JsonError,
 * in std::expected. Outgoing records become JSON text through the writers. The structs carry no
 * behaviour and hold all their data by value, so they copy freely.
 */
#pragma once
// The launcher's records and their JSON forms.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json_value.hpp"

namespace launcher::core {

struct Artifact {
  std::string url;
  std::string sha256;
  std::uint64_t sizeBytes = 0;
  std::string fileName;
};

// Each platform's runtime is optional, so a manifest may list any subset of the three.
struct RuntimeArtifacts {
  std::optional<Artifact> windows;
  std::optional<Artifact> macos;
  std::optional<Artifact> linux;
};

struct ReleaseManifest {
  std::uint32_t schemaVersion = 0;
  std::string channel;
  std::string version;
  std::string publishedAt;
  std::string serverName;
  std::vector<std::string> releaseNotes;
  // The client artifact is a plain member, unlike the runtimes, so every manifest carries one,
  // even if it holds only its empty defaults.
  Artifact client;
  RuntimeArtifacts runtimes;
};

struct InstalledRecord {
  std::string version;
  std::string clientFile;
  std::string clientSha256;
  std::string runtimeFile;
  std::string runtimeSha256;
};

struct PersistedLauncherSession {
  std::string email;
  std::string username;
  std::string protectedToken;
};

struct AuthResponse {
  std::string token;
  std::string email;
  std::string username;
};

// Only discord_verified has a plain default. The other fields are optional, so an absent value
// stays distinct from an empty string or zero.
struct AccountResponse {
  bool discord_verified = false;
  std::optional<std::string> email;
  std::optional<std::uint32_t> level;
  std::optional<std::string> username;
};

struct VerificationCodeResponse {
  bool verified = false;
  std::optional<std::string> code;
  std::optional<std::uint32_t> expiresIn;
};

struct DownloadProgress {
  std::string stage;
  std::string message;
  std::uint64_t downloadedBytes = 0;
  std::uint64_t totalBytes = 0;
  double percent = 0;
};

struct InstallState {
  bool installed = false;
  std::optional<std::string> installedVersion;
  std::string installDirectory;
};

struct UpdateCheckResult {
  std::string version;
  std::string channel;
  std::string publishedAt;
  std::string serverName;
  std::vector<std::string> releaseNotes;
  std::uint64_t downloadBytes = 0;
  bool updateAvailable = false;
};

struct SignOutResult {
  std::uint32_t removedSavedLogins = 0;
  // Starts true, so a result whose flag is never set reports the session as cleared;
  // removedSavedLogins starts at 0.
  bool launcherSessionCleared = true;
};

// Carries identity with the account's Discord flag and level and a remembered flag; level stays
// optional, as in AccountResponse.
struct LauncherSessionView {
  std::string email;
  std::string username;
  bool discordVerified = false;
  std::optional<std::uint32_t> level;
  bool remembered = false;
};

struct VerificationCodeView {
  bool verified = false;
  std::optional<std::string> code;
  std::optional<std::uint32_t> expiresIn;
};

// Readers: the whole input as bytes; the record or the reader error.
std::expected<ReleaseManifest, JsonError> release_manifest_from_json(std::string_view input);
std::expected<InstalledRecord, JsonError> installed_record_from_json(std::string_view input);
std::expected<PersistedLauncherSession, JsonError> persisted_session_from_json(std::string_view input);
std::expected<AuthResponse, JsonError> auth_response_from_json(std::string_view input);
std::expected<AccountResponse, JsonError> account_response_from_json(std::string_view input);
std::expected<VerificationCodeResponse, JsonError> verification_code_response_from_json(
    std::string_view input);

// Writers: compact JSON, except the installed record (pretty, two-space indent).
std::string installed_record_to_json(const InstalledRecord& record);
std::string persisted_session_to_json(const PersistedLauncherSession& session);
std::string download_progress_to_json(const DownloadProgress& progress);
std::string install_state_reply(InstallState state);
std::string update_check_reply(UpdateCheckResult result);
std::string sign_out_reply(SignOutResult result);
std::string session_view_to_json(const LauncherSessionView& view);
std::string session_view_reply(LauncherSessionView view);
std::string verification_code_reply(VerificationCodeView view);

}  // namespace launcher::core
