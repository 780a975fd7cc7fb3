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

std::expected<PersistedLauncherSession, JsonError> persisted_session_from_json(
    std::string_view input) {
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

namespace {

// Compact object writer: keys in the order they are given, no whitespace.
class Object {
 public:
  Object() {
    out_.reserve(128);
    out_.push_back('{');
  }
  Object& text(std::string_view key, std::string_view value) {
    name(key);
    json_write_string(out_, value);
    return *this;
  }
  Object& maybe_text(std::string_view key, const std::optional<std::string>& value) {
    name(key);
    if (value)
      json_write_string(out_, *value);
    else
      out_ += "null";
    return *this;
  }
  Object& boolean(std::string_view key, bool value) {
    name(key);
    out_ += value ? "true" : "false";
    return *this;
  }
  Object& u64(std::string_view key, std::uint64_t value) {
    name(key);
    json_write_u64(out_, value);
    return *this;
  }
  Object& maybe_u32(std::string_view key, const std::optional<std::uint32_t>& value) {
    name(key);
    if (value)
      json_write_u64(out_, *value);
    else
      out_ += "null";
    return *this;
  }
  Object& number(std::string_view key, double value) {
    name(key);
    json_write_double(out_, value);
    return *this;
  }
  Object& texts(std::string_view key, const std::vector<std::string>& values) {
    name(key);
    out_.push_back('[');
    for (std::size_t i = 0; i < values.size(); ++i) {
      if (i) out_.push_back(',');
      json_write_string(out_, values[i]);
    }
    out_.push_back(']');
    return *this;
  }
  std::string done() {
    out_.push_back('}');
    return std::move(out_);
  }

 private:
  // Keys are plain ASCII names that never need escaping.
  void name(std::string_view key) {
    if (out_.size() > 1) out_.push_back(',');
    out_.push_back('"');
    out_.append(key);
    out_.append("\":", 2);
  }
  std::string out_;
};

}  // namespace

std::string installed_record_to_json(const InstalledRecord& record) {
  const std::pair<std::string_view, const std::string*> lines[] = {
      {"version", &record.version},         {"clientFile", &record.clientFile},
      {"clientSha256", &record.clientSha256}, {"runtimeFile", &record.runtimeFile},
      {"runtimeSha256", &record.runtimeSha256},
  };
  std::string out;
  out.reserve(128);
  out.push_back('{');
  bool first = true;
  for (const auto& [key, value] : lines) {
    out += first ? "\n  " : ",\n  ";
    first = false;
    json_write_string(out, key);
    out += ": ";
    json_write_string(out, *value);
  }
  out += "\n}";
  return out;
}

std::string persisted_session_to_json(const PersistedLauncherSession& session) {
  return Object()
      .text("email", session.email)
      .text("username", session.username)
      .text("protectedToken", session.protectedToken)
      .done();
}

std::string download_progress_to_json(const DownloadProgress& progress) {
  return Object()
      .text("stage", progress.stage)
      .text("message", progress.message)
      .u64("downloadedBytes", progress.downloadedBytes)
      .u64("totalBytes", progress.totalBytes)
      .number("percent", progress.percent)
      .done();
}

std::string install_state_reply(InstallState state) {
  return Object()
      .boolean("installed", state.installed)
      .maybe_text("installedVersion", state.installedVersion)
      .text("installDirectory", state.installDirectory)
      .done();
}

std::string update_check_reply(UpdateCheckResult result) {
  return Object()
      .text("version", result.version)
      .text("channel", result.channel)
      .text("publishedAt", result.publishedAt)
      .text("serverName", result.serverName)
      .texts("releaseNotes", result.releaseNotes)
      .u64("downloadBytes", result.downloadBytes)
      .boolean("updateAvailable", result.updateAvailable)
      .done();
}

std::string sign_out_reply(SignOutResult result) {
  return Object()
      .u64("removedSavedLogins", result.removedSavedLogins)
      .boolean("launcherSessionCleared", result.launcherSessionCleared)
      .done();
}

std::string session_view_to_json(const LauncherSessionView& view) {
  return Object()
      .text("email", view.email)
      .text("username", view.username)
      .boolean("discordVerified", view.discordVerified)
      .maybe_u32("level", view.level)
      .boolean("remembered", view.remembered)
      .done();
}

std::string session_view_reply(LauncherSessionView view) { return session_view_to_json(view); }

std::string verification_code_reply(VerificationCodeView view) {
  return Object()
      .boolean("verified", view.verified)
      .maybe_text("code", view.code)
      .maybe_u32("expiresIn", view.expiresIn)
      .done();
}

}  // namespace launcher::core
