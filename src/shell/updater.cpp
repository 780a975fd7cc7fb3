#include "shell/updater.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <cerrno>
#include <memory>
#include <vector>

#include "lib/json.hpp"
#include "platform/os_error.hpp"
#include "shell/json_text.hpp"
#include "shell/minisign.hpp"
#include "shell/semver.hpp"

namespace launcher::shell::updater {
namespace {

using core::JsonKind;
using core::JsonValue;

std::string manifest_error(std::string_view cause) {
  return "Could not read the launcher update manifest: " + std::string(cause);
}

const JsonValue* member(const JsonValue& object, std::string_view key, JsonKind kind) {
  const JsonValue* v = object.find(key);
  return v && v->kind == kind ? v : nullptr;
}

bool digits(std::string_view s, std::size_t from, std::size_t count) {
  if (from + count > s.size()) return false;
  for (std::size_t i = from; i < from + count; ++i)
    if (s[i] < '0' || s[i] > '9') return false;
  return true;
}

std::string fallback_list(const std::vector<std::string>& keys) {
  std::string out = "[";
  for (std::size_t i = 0; i < keys.size(); ++i) {
    if (i) out += ", ";
    out += "\"" + keys[i] + "\"";
  }
  return out + "]";
}

// The executable inside a ZIP archive: the entry named like the running executable.
std::expected<std::string, std::string> from_archive(std::string_view package,
                                                     const std::string& name) {
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* source = zip_source_buffer_create(package.data(), package.size(), 0, &error);
  if (!source) return std::unexpected(std::string("invalid updater binary format"));
  zip_t* archive = zip_open_from_source(source, ZIP_RDONLY, &error);
  if (!archive) {
    zip_source_free(source);
    zip_error_fini(&error);
    return std::unexpected(std::string("invalid updater binary format"));
  }
  std::unique_ptr<zip_t, decltype(&zip_discard)> guard(archive, zip_discard);
  zip_int64_t count = zip_get_num_entries(archive, 0);
  for (zip_int64_t i = 0; i < count; ++i) {
    zip_stat_t st;
    if (zip_stat_index(archive, static_cast<zip_uint64_t>(i), 0, &st) != 0 || !(st.valid & ZIP_STAT_NAME))
      continue;
    std::string_view entry(st.name);
    if (entry.ends_with('/')) continue;
    auto slash = entry.rfind('/');
    if ((slash == std::string_view::npos ? entry : entry.substr(slash + 1)) != name) continue;
    zip_file_t* file = zip_fopen_index(archive, static_cast<zip_uint64_t>(i), 0);
    if (!file) return std::unexpected(std::string("invalid updater binary format"));
    std::string bytes;
    char buffer[1 << 16];
    zip_int64_t n;
    while ((n = zip_fread(file, buffer, sizeof buffer)) > 0) bytes.append(buffer, static_cast<std::size_t>(n));
    zip_fclose(file);
    if (n < 0) return std::unexpected(std::string("invalid updater binary format"));
    return bytes;
  }
  return std::unexpected(std::string("binary for the current target not found in the archive"));
}

std::string install_error(int code) {
  return "Could not install the launcher update: " + platform::os_error_text(code);
}

// Writes the new executable beside the old one, then renames it over it, so
// the launcher's path never names a partial file.
std::expected<void, std::string> replace_executable(const std::filesystem::path& target,
                                                    std::string_view bytes) {
  struct stat st;
  if (::stat(target.c_str(), &st) != 0) return std::unexpected(install_error(errno));
  std::string temp = (target.parent_path() / ("." + target.filename().string() + ".update-" +
                                              std::to_string(::getpid())))
                         .string();
  ::unlink(temp.c_str());
  int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0700);
  if (fd < 0) return std::unexpected(install_error(errno));
  auto fail = [&](int code) {
    ::close(fd);
    ::unlink(temp.c_str());
    return std::unexpected(install_error(code));
  };
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(errno);
    }
    done += static_cast<std::size_t>(n);
  }
  if (::fchmod(fd, st.st_mode & 07777) != 0) return fail(errno);
  if (::fsync(fd) != 0) return fail(errno);
  if (::close(fd) != 0) {
    ::unlink(temp.c_str());
    return std::unexpected(install_error(errno));
  }
  if (::rename(temp.c_str(), target.c_str()) != 0) {
    int code = errno;
    ::unlink(temp.c_str());
    return std::unexpected(install_error(code));
  }
  return {};
}

bool acceptable_address(const Settings& settings, std::string_view url) {
  if (url.starts_with("https://")) return true;
  if (!settings.allow_loopback_http) return false;
  for (std::string_view host : {"http://127.0.0.1:", "http://127.0.0.1/", "http://localhost:",
                                "http://localhost/", "http://[::1]:", "http://[::1]/"})
    if (url.starts_with(host)) return true;
  return false;
}

}  // namespace

bool valid_rfc3339(std::string_view s) {
  // YYYY-MM-DDTHH:MM:SS[.fraction](Z|+HH:MM|-HH:MM)
  if (!digits(s, 0, 4) || s.size() < 20 || s[4] != '-' || !digits(s, 5, 2) || s[7] != '-' ||
      !digits(s, 8, 2) || (s[10] != 'T' && s[10] != 't' && s[10] != ' ') || !digits(s, 11, 2) ||
      s[13] != ':' || !digits(s, 14, 2) || s[16] != ':' || !digits(s, 17, 2))
    return false;
  auto num = [&](std::size_t at) { return (s[at] - '0') * 10 + (s[at + 1] - '0'); };
  int month = num(5), day = num(8), hour = num(11), minute = num(14), second = num(17);
  if (month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 60)
    return false;
  std::size_t i = 19;
  if (i < s.size() && s[i] == '.') {
    std::size_t start = ++i;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i;
    if (i == start) return false;
  }
  if (i < s.size() && (s[i] == 'Z' || s[i] == 'z')) return i + 1 == s.size();
  if (i < s.size() && (s[i] == '+' || s[i] == '-'))
    return i + 6 == s.size() && digits(s, i + 1, 2) && s[i + 3] == ':' && digits(s, i + 4, 2) &&
           num(i + 1) <= 23 && num(i + 4) <= 59;
  return false;
}

std::expected<std::optional<Update>, std::string> check(const Settings& settings, Timeout timeout) {
  if (!acceptable_address(settings, settings.endpoint))
    return std::unexpected(std::string("The launcher update address must use HTTPS."));
  int status = 0;
  std::string body;
  auto got = https_get(
      settings.endpoint, timeout, settings.trusted_roots_pem,
      [&](const Head& head) {
        status = head.status;
        return status >= 200 && status < 300;
      },
      [&](std::string_view piece) {
        body.append(piece);
        return true;
      },
      settings.allow_loopback_http);
  if (!got) return std::unexpected(got.error());
  if (status == 204) return std::optional<Update>{};
  if (status < 200 || status >= 300)
    return std::unexpected(std::string("Could not fetch a valid release JSON from the remote"));

  auto parsed = core::parse_json(body);
  if (!parsed) return std::unexpected(manifest_error(parsed.error().text()));
  if (parsed->kind != JsonKind::Object)
    return std::unexpected(manifest_error("the manifest is not a JSON object"));
  const JsonValue* version = member(*parsed, "version", JsonKind::String);
  if (!version) return std::unexpected(manifest_error("missing field `version`"));
  auto remote = SemanticVersion::parse(version->text.starts_with('v') ? version->text.substr(1)
                                                                        : version->text);
  auto running = SemanticVersion::parse(settings.running_version);
  if (!remote) return std::unexpected(manifest_error("`version` is not a semantic version"));
  if (!running || compare(*remote, *running) <= 0) return std::optional<Update>{};

  const JsonValue* platforms = member(*parsed, "platforms", JsonKind::Object);
  if (!platforms) return std::unexpected(manifest_error("missing field `platforms`"));
  std::vector<std::string> keys{settings.target, settings.target + "-" + settings.package_kind};
  const JsonValue* entry = nullptr;
  for (auto& key : keys)
    if ((entry = member(*platforms, key, JsonKind::Object))) break;
  if (!entry)
    return std::unexpected("None of the fallback platforms `" + fallback_list(keys) +
                           "` were found in the response `platforms` object");
  const JsonValue* url = member(*entry, "url", JsonKind::String);
  const JsonValue* signature = member(*entry, "signature", JsonKind::String);
  if (!url) return std::unexpected(manifest_error("missing field `url` of the platform"));
  if (!signature) return std::unexpected(manifest_error("missing field `signature` of the platform"));

  Update update;
  update.current_version = settings.running_version;
  update.version = version->text;
  if (const JsonValue* date = parsed->find("pub_date"); date && date->kind != JsonKind::Null) {
    if (date->kind != JsonKind::String || !valid_rfc3339(date->text))
      return std::unexpected(std::string("Failed to format date"));
    update.date = date->text;
  }
  if (const JsonValue* notes = member(*parsed, "notes", JsonKind::String)) update.body = notes->text;
  update.raw_json = json_text(*parsed);
  update.url = url->text;
  update.signature = signature->text;
  return std::optional<Update>(std::move(update));
}

std::expected<std::string, std::string> download(const Settings& settings, const Update& update,
                                                 Timeout timeout, const DownloadEvents& events) {
  if (!acceptable_address(settings, update.url))
    return std::unexpected(std::string("The launcher update package address must use HTTPS."));
  std::string bytes;
  int status = 0;
  auto got = https_get(
      update.url, timeout, settings.trusted_roots_pem,
      [&](const Head& head) {
        status = head.status;
        if (status < 200 || status >= 300) return false;
        if (head.content_length) bytes.reserve(*head.content_length);
        if (events.started) events.started(head.content_length);
        return true;
      },
      [&](std::string_view piece) {
        bytes.append(piece);
        if (events.progress) events.progress(piece.size());
        return true;
      },
      settings.allow_loopback_http);
  if (!got) return std::unexpected(got.error());
  if (status < 200 || status >= 300)
    return std::unexpected("Download request failed with status: " + std::to_string(status));
  if (events.finished) events.finished();
  return bytes;
}

std::expected<void, std::string> verify(const Settings& settings, std::string_view package,
                                        std::string_view signature_base64, std::string_view version) {
  auto signature_text = base64_decode(signature_base64);
  if (!signature_text)
    return std::unexpected("The update signature could not be decoded from base64: " +
                           signature_text.error());
  auto key_text = base64_decode(settings.pubkey);
  if (!key_text)
    return std::unexpected("The launcher's update public key could not be decoded from base64: " +
                           key_text.error());
  auto key = parse_minisign_key(*key_text);
  if (!key) return std::unexpected(key.error());
  auto signature = parse_minisign_signature(*signature_text);
  if (!signature) return std::unexpected(signature.error());
  if (auto ok = verify_minisign(*key, *signature, package); !ok) return ok;

  // A valid signature covers only the bytes; the signed comment must also name
  // the version on offer, or an old package could be replayed as a new one.
  std::optional<std::string_view> signed_version;
  std::string_view comment = signature->trusted_comment;
  for (std::size_t start = 0; start <= comment.size();) {
    std::size_t end = comment.find('\t', start);
    if (end == std::string_view::npos) end = comment.size();
    std::string_view field = comment.substr(start, end - start);
    if (field.starts_with("version:")) signed_version = field.substr(8);
    start = end + 1;
  }
  if (!signed_version)
    return std::unexpected(std::string("The update signature does not name the launcher version it was made for."));
  if (*signed_version != version)
    return std::unexpected("The update signature was made for launcher version " +
                           std::string(*signed_version) + ", not " + std::string(version) + ".");
  auto offered = SemanticVersion::parse(version);
  auto running = SemanticVersion::parse(settings.running_version);
  if (!offered || !running || compare(*offered, *running) <= 0)
    return std::unexpected("The launcher update " + std::string(version) +
                           " is not newer than the running launcher " + settings.running_version + ".");
  return {};
}

std::expected<void, std::string> install(const Settings& settings, std::string_view package) {
  std::string extracted;
  std::string_view binary = package;
  if (package.starts_with("PK\x03\x04") || package.starts_with("PK\x05\x06")) {
    auto entry = from_archive(package, settings.executable.filename().string());
    if (!entry) return std::unexpected(entry.error());
    extracted = std::move(*entry);
    binary = extracted;
  }
  if (!binary.starts_with("\x7f" "ELF")) return std::unexpected(std::string("invalid updater binary format"));
  return replace_executable(settings.executable, binary);
}

std::string update_json(const Update& update, std::uint64_t rid) {
  std::string out = "{\"rid\":" + std::to_string(rid) + ",\"currentVersion\":";
  core::json_write_string(out, update.current_version);
  out += ",\"version\":";
  core::json_write_string(out, update.version);
  out += ",\"date\":";
  if (update.date) core::json_write_string(out, *update.date);
  else out += "null";
  out += ",\"body\":";
  if (update.body) core::json_write_string(out, *update.body);
  else out += "null";
  out += ",\"rawJson\":" + update.raw_json + "}";
  return out;
}

}  // namespace launcher::shell::updater
