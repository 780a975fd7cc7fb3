/*
 * Checks for, downloads, verifies and installs launcher updates. check fetches the manifest over
 * HTTPS (or loopback HTTP when allowed), picks the first matching platform entry and reports an
 * Update only when its version is newer than the running one. download streams the package into a
 * file in the staging folder. verify checks the minisign signature with the configured key and
 * requires the signed trusted comment to name the offered, newer version. install takes the
 * program out of a ZIP archive or uses the file as it is, checks its leading bytes, and then
 * either renames it over the executable or starts it as an installer and ends the process.
 * StagedFile owns each staged path and removes it when destroyed unless it has been marked kept.
 */
#include "shell/updater.hpp"

#include <zip.h>

#include <cstdlib>
#include <utility>
#include <vector>

#include "core/ascii.hpp"
#include "core/fetch.hpp"
#include "core/http_client.hpp"
#include "core/json.hpp"
#include "platform/directory.hpp"
#include "platform/files.hpp"
#include "platform/handle.hpp"
#include "platform/os_error.hpp"
#include "platform/process.hpp"
#include "platform/utf8_path.hpp"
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

// A member of the wrong kind counts as missing, so "version": 3 is reported as a missing field.
const JsonValue* member(const JsonValue& object, std::string_view key, JsonKind kind) {
  const JsonValue* v = object.find(key);
  return v && v->kind == kind ? v : nullptr;
}

// Returns false when the range runs past the end, so callers need no separate length check.
bool digits(std::string_view s, std::size_t from, std::size_t count) {
  if (from + count > s.size()) return false;
  for (std::size_t i = from; i < from + count; ++i)
    if (s[i] < '0' || s[i] > '9') return false;
  return true;
}

// Quotes each key, so {"linux-x86_64", "linux-x86_64-bin"} gives ["linux-x86_64",
// "linux-x86_64-bin"].
std::string fallback_list(const std::vector<std::string>& keys) {
  std::string out = "[";
  for (std::size_t i = 0; i < keys.size(); ++i) {
    if (i) out += ", ";
    out += "\"" + keys[i] + "\"";
  }
  return out + "]";
}

std::unexpected<std::string> save_error(const platform::OsError& error) {
  return std::unexpected("Could not save the launcher update: " + error.text());
}

std::unexpected<std::string> install_error(const platform::OsError& error) {
  return std::unexpected("Could not install the launcher update: " + error.text());
}

// What the target's program file starts with: ELF, or a Windows program's "MZ".
bool is_program(const Target& target, std::string_view head) {
  // The ELF literal is split in two because a \x escape absorbs every hex digit that follows it,
  // and E is a hex digit.
  return target.form == PackageForm::installer ? head.starts_with("MZ") : head.starts_with("\x7f" "ELF");
}

// The archive entry that is the package: the executable named like the
// running one, or the first installer.
bool is_package_entry(const Settings& settings, std::string_view entry) {
  // Only the part after the last '/' is compared, so folders inside the archive do not matter. The
  // executable's name must match exactly, while for an installer any name ending in ".exe" matches
  // and the first one in archive order is taken.
  auto slash = entry.rfind('/');
  std::string_view name = slash == std::string_view::npos ? entry : entry.substr(slash + 1);
  if (settings.target.form == PackageForm::installer) return !name.empty() && core::ascii_iends_with(name, ".exe");
  return name == platform::utf8_text(settings.executable.filename());
}

std::string too_large_text(std::uint64_t limit) {
  // For example, 2147483648 gives "2 GiB." and 3000000000 gives "3000000000 bytes.".
  constexpr std::uint64_t gib = std::uint64_t{1} << 30;
  return "The launcher update package is larger than " +
         (limit % gib == 0 ? std::to_string(limit / gib) + " GiB." : std::to_string(limit) + " bytes.");
}

// The package entry of a ZIP archive, written into a staged file at `into`.
std::expected<StagedFile, std::string> from_archive(const Settings& settings,
                                                    const StagedFile& package,
                                                    const std::filesystem::path& into) {
  // zip_discard closes the archive without writing anything back to it.
  int error = 0;
  // libzip takes UTF-8 names on Windows too.
  platform::Handle<zip_t*, zip_discard> archive(
      zip_open(platform::utf8_text(package.path()).c_str(), ZIP_RDONLY, &error));
  if (!archive) return std::unexpected(std::string("invalid updater binary format"));
  zip_int64_t count = zip_get_num_entries(archive.get(), 0);
  // Entries whose stat fails or has no name are skipped, as are folders (names ending in '/').
  // Only the first package entry is extracted.
  for (zip_int64_t i = 0; i < count; ++i) {
    zip_stat_t st;
    if (zip_stat_index(archive.get(), static_cast<zip_uint64_t>(i), 0, &st) != 0 ||
        !(st.valid & ZIP_STAT_NAME))
      continue;
    std::string_view entry(st.name);
    if (entry.ends_with('/') || !is_package_entry(settings, entry)) continue;
    platform::Handle<zip_file_t*, zip_fclose> file(
        zip_fopen_index(archive.get(), static_cast<zip_uint64_t>(i), 0));
    if (!file) return std::unexpected(std::string("invalid updater binary format"));
    auto out = StagedFile::create(into);
    if (!out) return std::unexpected(out.error());
    // The entry is copied in 64 KiB pieces. zip_fread returns 0 at the end and a negative count on
    // a read error. When any step fails, out is dropped unkept and its partial file is removed.
    std::vector<char> buffer(1 << 16);
    zip_int64_t n;
    while ((n = zip_fread(file.get(), buffer.data(), buffer.size())) > 0)
      if (auto w = out->write({buffer.data(), static_cast<std::size_t>(n)}); !w)
        return std::unexpected(w.error());
    if (n < 0) return std::unexpected(std::string("invalid updater binary format"));
    if (auto done = out->finish(); !done) return std::unexpected(done.error());
    return std::move(*out);
  }
  return std::unexpected(std::string("binary for the current target not found in the archive"));
}

// The first bytes of a finished staged file.
std::string head_of(const StagedFile& file, std::size_t count) {
  // A read failure is ignored, so a missing or short file yields fewer than count bytes. The whole
  // file is read even though only the first count bytes are kept.
  std::string head;
  (void)file.read([&](std::string_view piece) {
    if (head.size() < count) head.append(piece.substr(0, count - head.size()));
  });
  return head;
}

// The updater's client: the launcher's HTTP client, trusting the system's roots.
std::expected<core::HttpClient, std::string> updater_client(const Settings& settings) {
  // The client trusts the system's roots plus any PEM roots from the settings. A PEM text that
  // cannot be added fails the whole client.
  auto client = core::build_http_client(settings.proxies, core::HttpTrust::system_roots);
  if (!client) return std::unexpected(client.error().message);
  if (!settings.trusted_roots_pem.empty())
    if (auto added = client->add_trusted_root_pem(settings.trusted_roots_pem); !added)
      return std::unexpected(added.error().message);
  return std::move(*client);
}

core::HttpRequest get_request(const std::string& url, Timeout timeout) {
  // No time-out given: the request may take as long as it takes.
  return {.url = url, .timeout = timeout.value_or(std::chrono::hours(24 * 365 * 100))};
}

// A failed GET in the updater's words: `address_text` for a refused redirect,
// `read_text` once the body had begun.
std::string transfer_error(const std::string& url, const core::HttpError& error,
                           std::string_view address_text, std::string_view read_text) {
  if (error.kind == core::HttpErrorKind::redirect_refused) return std::string(address_text);
  if (error.stage == core::HttpStage::body) return std::string(read_text) + ": " + error.cause;
  return "error sending request for url (" + url + "): " + error.cause;
}

constexpr std::string_view update_address_text = "The launcher update address must use HTTPS.";
constexpr std::string_view package_address_text = "The launcher update package address must use HTTPS.";

bool acceptable_address(const Settings& settings, std::string_view url) {
  if (url.starts_with("https://")) return true;
  if (!settings.allow_loopback_http) return false;
  for (std::string_view host : {"http://127.0.0.1:", "http://127.0.0.1/", "http://localhost:",
                                "http://localhost/", "http://[::1]:", "http://[::1]/"})
    if (url.starts_with(host)) return true;
  return false;
}

}  // namespace

// Checks shape and ranges only. The text needs at least 20 characters, a 'T', 't' or space between
// date and time, month 1-12, day 1-31 whatever the month, and second up to 60. After an optional
// fraction of at least one digit comes a zone of 'Z' or 'z', or ±HH:MM, which must end the text.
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

// Returns an empty optional, not an error, for a 204 answer, for a remote version no newer than
// the running one, and when the running version does not parse. Any other problem is an error.
std::expected<std::optional<Update>, std::string> check(const Settings& settings, Timeout timeout) {
  if (!acceptable_address(settings, settings.endpoint)) return std::unexpected(std::string(update_address_text));
  auto client = updater_client(settings);
  if (!client) return std::unexpected(client.error());
  auto document = core::fetch_bounded(
      *client, get_request(settings.endpoint, timeout), core::max_document_bytes,
      [](const core::HttpResponseHead& head) { return head.status >= 200 && head.status < 300; });
  if (!document) {
    const core::FetchError& error = document.error();
    switch (error.failure) {
      case core::FetchFailure::refused:
        return std::unexpected(std::string("Could not fetch a valid release JSON from the remote"));
      case core::FetchFailure::too_large:
        return std::unexpected(std::string("The launcher update manifest is larger than allowed."));
      case core::FetchFailure::request:
      case core::FetchFailure::body:
        break;
    }
    return std::unexpected(transfer_error(settings.endpoint, error.error, update_address_text,
                                          "Could not read the launcher update manifest"));
  }
  if (document->head.status == 204) return std::optional<Update>{};
  const std::string& body = document->body;

  auto parsed = core::parse_json(body);
  if (!parsed) return std::unexpected(manifest_error(parsed.error().text()));
  if (parsed->kind != JsonKind::Object)
    return std::unexpected(manifest_error("the manifest is not a JSON object"));
  const JsonValue* version = member(*parsed, "version", JsonKind::String);
  if (!version) return std::unexpected(manifest_error("missing field `version`"));
  // Both versions lose one leading 'v' before parsing, so "v1.4.0" and "1.4.0" compare equal.
  auto remote = SemanticVersion::parse(version_text(version->text));
  auto running = SemanticVersion::parse(version_text(settings.running_version));
  if (!remote) return std::unexpected(manifest_error("`version` is not a semantic version"));
  if (!running || compare(*remote, *running) <= 0) return std::optional<Update>{};

  const JsonValue* platforms = member(*parsed, "platforms", JsonKind::Object);
  if (!platforms) return std::unexpected(manifest_error("missing field `platforms`"));
  std::vector<std::string> keys = platform_keys(settings.target);
  const JsonValue* entry = nullptr;
  // Keys are tried in platform_keys order, so "linux-x86_64" comes before "linux-x86_64-bin", and
  // the first object found is used.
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
  // A missing or null pub_date leaves date unset. Any other non-string value, or a malformed date,
  // fails the whole check.
  if (const JsonValue* date = parsed->find("pub_date"); date && date->kind != JsonKind::Null) {
    if (date->kind != JsonKind::String || !valid_rfc3339(date->text))
      return std::unexpected(std::string("Failed to format date"));
    update.date = date->text;
  }
  if (const JsonValue* notes = member(*parsed, "notes", JsonKind::String)) update.body = notes->text;
  // raw_json holds the whole parsed manifest written out again; update_json later inserts it
  // unquoted.
  update.raw_json = json_text(*parsed);
  update.url = url->text;
  update.signature = signature->text;
  return std::optional<Update>(std::move(update));
}

std::expected<StagedFile, std::string> download(const Settings& settings, const Update& update,
                                                Timeout timeout, const DownloadEvents& events) {
  if (!acceptable_address(settings, update.url)) return std::unexpected(std::string(package_address_text));
  auto client = updater_client(settings);
  if (!client) return std::unexpected(client.error());
  const auto path = staging_path(settings, "download");
  auto fetched = core::fetch_to_file(
      *client, get_request(update.url, timeout), path, {.limit = settings.max_package_bytes},
      {.accept_head = [](const core::HttpResponseHead& head) { return head.status >= 200 && head.status < 300; },
       .started = events.started,
       .progress = [&](std::size_t piece, std::uint64_t) {
         if (events.progress) events.progress(piece);
       }});
  if (!fetched) {
    const core::FileError& error = fetched.error();
    // Nothing of a failed download stays beside the executable.
    platform::remove_quietly(path);
    switch (error.failure) {
      case core::FileFailure::refused:
        return std::unexpected("Download request failed with status: " + std::to_string(error.head.status));
      case core::FileFailure::too_large:
      case core::FileFailure::oversized:
        return std::unexpected(too_large_text(settings.max_package_bytes));
      case core::FileFailure::create:
      case core::FileFailure::write:
      case core::FileFailure::finish:
        return save_error(error.os_error.value_or(platform::OsError{}));
      case core::FileFailure::size:
      case core::FileFailure::digest:
      case core::FileFailure::body:
      case core::FileFailure::request:
        break;
    }
    return std::unexpected(transfer_error(update.url, error.error, package_address_text,
                                          "Could not download the launcher update"));
  }
  if (events.finished) events.finished();
  // adopt records the fetched size without holding an open handle to the file.
  return StagedFile::adopt(path, fetched->size);
}

std::expected<void, std::string> verify(const Settings& settings, const StagedFile& package,
                                        std::string_view signature_base64, std::string_view version) {
  // Both base64 texts are decoded and parsed before any package byte is read. The signature is
  // then checked over the file as it streams through StagedFile::read.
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
  if (auto ok = verify_minisign(*key, *signature,
                                [&](const std::function<void(std::string_view)>& take) {
                                  return package.read(take);
                                });
      !ok)
    return ok;

  // A valid signature covers only the bytes; the signed comment must also name
  // the version on offer, or an old package could be replayed as a new one.
  std::optional<std::string_view> signed_version;
  std::string_view comment = signature->trusted_comment;
  // Fields are split on tabs, and the last "version:" field wins. For example,
  // "timestamp:1\tversion:v2.0.0" gives "v2.0.0", which matches an offered "2.0.0" because both
  // lose one leading 'v'. Since the loop runs while start is at most the size, an empty comment is
  // still checked once, as one empty field.
  for (std::size_t start = 0; start <= comment.size();) {
    std::size_t end = comment.find('\t', start);
    if (end == std::string_view::npos) end = comment.size();
    std::string_view field = comment.substr(start, end - start);
    if (field.starts_with("version:")) signed_version = field.substr(8);
    start = end + 1;
  }
  if (!signed_version)
    return std::unexpected(std::string("The update signature does not name the launcher version it was made for."));
  if (version_text(*signed_version) != version_text(version))
    return std::unexpected("The update signature was made for launcher version " +
                           std::string(*signed_version) + ", not " + std::string(version) + ".");
  // This repeats check's newer-than test, so verify on its own refuses a package for an equal or
  // older version, or one whose versions do not parse.
  auto offered = SemanticVersion::parse(version_text(version));
  auto running = SemanticVersion::parse(version_text(settings.running_version));
  if (!offered || !running || compare(*offered, *running) <= 0)
    return std::unexpected("The launcher update " + std::string(version) +
                           " is not newer than the running launcher " + settings.running_version + ".");
  return {};
}

namespace {

// Starts the verified installer and ends this process; returns only a failure.
std::expected<void, std::string> run_installer(const Settings& settings, StagedFile& installer) {
  // The arguments are resolved first, so an unknown install mode fails before any process starts.
  auto arguments = installer_arguments(settings.windows_install_mode);
  if (!arguments) return std::unexpected(arguments.error());
  auto started = platform::start_process({.program = installer.path(),
                                          .arguments = std::move(*arguments),
                                          .working_folder = installer.path().parent_path()});
  if (!started) return install_error(started.error());
  // The installer runs from the file and replaces this program: it stays,
  // and nothing of this process may run on (the restart never comes here).
  installer.keep();
  std::_Exit(0);
}

}  // namespace

std::expected<void, std::string> install(const Settings& settings, StagedFile& package) {
  const bool installer = settings.target.form == PackageForm::installer;
  // A Windows program runs only under a name with its extension.
  if (installer) remove_leftover_installers(settings);
  const std::filesystem::path program = installer ? installer_path(settings) : staging_path(settings, "update");
  // The leading bytes choose the path. A ZIP local-file or empty-archive signature means an
  // archive; anything else must itself be the program.
  std::string head = head_of(package, 4);
  if (head.starts_with("PK\x03\x04") || head.starts_with("PK\x05\x06")) {
    // For an installer the entry is extracted straight to the per-process .exe path; otherwise it
    // goes to the ".update" staging path.
    auto binary = from_archive(settings, package, program);
    if (!binary) return std::unexpected(binary.error());
    if (!is_program(settings.target, head_of(*binary, 4)))
      return std::unexpected(std::string("invalid updater binary format"));
    if (!installer) return binary->replace(settings.executable);
    package.discard();
    return run_installer(settings, *binary);
  }
  if (!is_program(settings.target, head)) return std::unexpected(std::string("invalid updater binary format"));
  if (!installer) return package.replace(settings.executable);
  // A raw installer is renamed to its .exe path first. If the rename fails, package keeps its
  // download path and is removed when dropped.
  if (auto moved = package.move_to(program); !moved) return moved;
  return run_installer(settings, package);
}

std::expected<void, std::string> download_and_install(const Settings& settings, const Update& update,
                                                      Timeout timeout, const DownloadEvents& events) {
  auto package = download(settings, update, timeout, events);
  if (!package) return std::unexpected(package.error());
  // Nothing is installed unless the package verifies against the update key.
  if (auto ok = verify(settings, *package, update.signature, update.version); !ok) return ok;
  return install(settings, *package);
}

std::string_view version_text(std::string_view version) {
  // Removes only one leading 'v': "v1.2.3" gives "1.2.3" and "vv1" gives "v1".
  return version.starts_with('v') ? version.substr(1) : version;
}

namespace {

// Uses the configured folder if one is set. Otherwise an installer goes to the temporary
// directory, and everything else goes to the executable's own folder, as does an installer when
// the temporary directory cannot be found.
std::filesystem::path staging_folder(const Settings& settings) {
  auto folder = settings.staging_folder;
  std::error_code ec;
  // An installer stays after the launcher ends: not in the folder it replaces.
  if (folder.empty() && settings.target.form == PackageForm::installer)
    folder = std::filesystem::temp_directory_path(ec);
  if (folder.empty() || ec) folder = settings.executable.parent_path();
  return folder;
}

std::string staged_prefix(const Settings& settings) {
  // For an executable named launcher this gives ".launcher.", so downloads are staged as
  // ".launcher.download".
  return "." + platform::utf8_text(settings.executable.filename()) + ".";
}

constexpr std::string_view installer_kind = "installer-";

}  // namespace

std::filesystem::path staging_path(const Settings& settings, std::string_view kind) {
  return staging_folder(settings) / platform::utf8_path(staged_prefix(settings) + std::string(kind));
}

// For example, process 4242 of an executable named launcher stages ".launcher.installer-4242.exe".
std::filesystem::path installer_path(const Settings& settings) {
  // The installer still runs when the launcher it started is back: each
  // process stages its own, and leftovers go at the next start.
  return staging_path(settings, std::string(installer_kind) +
                                    std::to_string(platform::current_process_id()) + ".exe");
}

// Matches regular files that start with the staged prefix plus "installer-" and end in ".exe",
// case-insensitively. Paths are collected first and removed only after the listing ends, and a
// read error ends the listing early.
void remove_leftover_installers(const Settings& settings) {
  if (settings.target.form != PackageForm::installer) return;
  const auto folder = staging_folder(settings);
  const std::string prefix = staged_prefix(settings) + std::string(installer_kind);
  auto reader = platform::DirectoryReader::open(folder);
  if (!reader) return;
  std::vector<std::filesystem::path> leftovers;
  while (true) {
    auto entry = reader->next();
    if (!entry || !*entry) break;
    std::string name = platform::utf8_text((*entry)->name);
    if ((*entry)->kind == platform::EntryKind::file && name.starts_with(prefix) &&
        core::ascii_iends_with(name, ".exe"))
      leftovers.push_back(folder / (*entry)->name);
  }
  // An installer that still runs keeps its file; a later start removes it.
  for (const auto& path : leftovers) platform::remove_quietly(path);
}

Target linux_target() { return {"linux-x86_64", "bin", PackageForm::executable}; }
Target windows_target() { return {"windows-x86_64", "nsis", PackageForm::installer}; }

Target this_target() {
#ifdef _WIN32
  return windows_target();
#else
  return linux_target();
#endif
}

std::vector<std::string> platform_keys(const Target& target) {
  // For Linux this gives {"linux-x86_64", "linux-x86_64-bin"}, so the bare key is preferred over
  // the kind-qualified one.
  return {target.key, target.key + "-" + target.kind};
}

// Only "passive" is known; any other mode gives an error that names it.
std::expected<std::vector<std::string>, std::string> installer_arguments(std::string_view install_mode) {
  // Progress shown, no questions asked.
  if (install_mode == "passive") return std::vector<std::string>{"/P"};
  return std::unexpected("The launcher update has no install mode \"" + std::string(install_mode) + "\".");
}

std::expected<StagedFile, std::string> StagedFile::create(const std::filesystem::path& path) {
  // Made anew: whatever an earlier run left there is removed first, and a
  // link put in its place is never followed.
  auto file = platform::OutputFile::create_new(path);
  if (!file) return save_error(file.error());
  return StagedFile(path, std::optional<platform::OutputFile>(std::move(*file)));
}

// For a file already written by other code: no handle is held, and the size is whatever the caller
// passes.
StagedFile StagedFile::adopt(const std::filesystem::path& path, std::uint64_t size) {
  StagedFile file(path, std::nullopt);
  file.size_ = size;
  return file;
}

// The moved-from object is marked kept, so its destructor no longer removes the path that now
// belongs to this one.
StagedFile::StagedFile(StagedFile&& other) noexcept
    : path_(std::move(other.path_)),
      file_(std::move(other.file_)),
      size_(other.size_),
      kept_(std::exchange(other.kept_, true)) {}

StagedFile::~StagedFile() {
  if (file_) (void)file_->close();  // Windows removes no file that is still open
  // A file marked kept, whether by a move, discard or replace, is left in place.
  if (!kept_) platform::remove_quietly(path_);
}

// The file must still be open, that is, between create and finish. size_ grows only by pieces that
// were written without error.
std::expected<void, std::string> StagedFile::write(std::string_view bytes) {
  if (auto written = file_->write(bytes); !written) return save_error(written.error());
  size_ += bytes.size();
  return {};
}

std::expected<void, std::string> StagedFile::finish() {
  // Sync and close are both attempted and the handle is dropped whatever they return, so the
  // destructor never closes it a second time. A sync error is reported before a close error.
  auto synced = file_->sync();
  auto closed = file_->close();
  file_.reset();
  if (!synced) return save_error(synced.error());
  if (!closed) return save_error(closed.error());
  return {};
}

std::expected<void, std::string> StagedFile::read(
    const std::function<void(std::string_view)>& take) const {
  // Opens the path anew on each call and reads 64 KiB pieces until a read returns zero bytes, so
  // it works for both finished and adopted files.
  auto file = platform::InputFile::open(path_);
  if (!file) return install_error(file.error());
  std::vector<char> buffer(1 << 16);
  while (true) {
    auto n = file->read(buffer);
    if (!n) return install_error(n.error());
    if (*n == 0) return {};
    take(std::string_view(buffer.data(), *n));
  }
}

std::expected<void, std::string> StagedFile::move_to(const std::filesystem::path& path) {
  if (auto moved = platform::rename_over(path_, path); !moved) return install_error(moved.error());
  // path_ follows the rename, so the destructor removes the file at its new place unless it is
  // kept.
  path_ = path;
  return {};
}

void StagedFile::discard() {
  if (file_) (void)file_->close();
  if (!kept_) platform::remove_quietly(path_);
  // After discard the object counts as kept, so the destructor does nothing more.
  kept_ = true;
}

// The launcher's path never names a partial file: the staged file takes the
// old one's permissions and is renamed over it.
std::expected<void, std::string> StagedFile::replace(const std::filesystem::path& target) {
  // Permissions are copied before the rename, so the executable's path never holds a file without
  // the old permissions. Once renamed, the file is the executable and is marked kept.
  if (auto copied = platform::copy_permissions(target, path_); !copied) return install_error(copied.error());
  if (auto moved = platform::rename_over(path_, target); !moved) return install_error(moved.error());
  kept_ = true;
  return {};
}

std::string update_json(const Update& update, std::uint64_t rid) {
  // Only rawJson is written unescaped, because it is already JSON from json_text. A missing date
  // or body is written as null.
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
