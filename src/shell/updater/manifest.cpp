/*
 * Reads the launcher update manifest with one size-bounded GET, accepting only 2xx answers, where
 * 204 means no update. The JSON is then checked field by field. The remote version must parse as a
 * semantic version; if it is not newer than the running one, nothing is offered. The first
 * platform key of the target's fallback list that appears under "platforms" supplies the url and
 * signature. Date, notes and the re-serialised manifest fill the rest of the Update. update_json
 * turns a held Update and its rid into the page's JSON.
 */
#include "shell/updater/manifest.hpp"

#include <utility>
#include <vector>

#include "core/ascii.hpp"
#include "core/fetch.hpp"
#include "core/json_writer.hpp"
#include "shell/updater/semver.hpp"
#include "shell/updater/transfer.hpp"

namespace launcher::shell::updater {
namespace {

using core::JsonKind;
using core::JsonValue;

std::unexpected<core::CommandError> manifest_error(std::string_view cause) {
  return core::fail("Could not read the launcher update manifest", cause);
}

// Returns null both when the key is missing and when it has another kind, so callers report a
// wrong-kind field as missing.
const JsonValue* member(const JsonValue& object, std::string_view key, JsonKind kind) {
  const JsonValue* v = object.find(key);
  return v && v->kind == kind ? v : nullptr;
}

// Whether the `count` digits at `at` make a number from `low` to `high`.
bool field(std::string_view s, std::size_t at, std::size_t count, std::uint64_t low, std::uint64_t high) {
  if (at + count > s.size()) return false;
  auto value = core::parse_decimal(s.substr(at, count));
  return value && *value >= low && *value <= high;
}

// Keys "a" and "b" give ["a", "b"], quoted as they stand with no escaping.
std::string fallback_list(const std::vector<std::string>& keys) {
  std::string out = "[";
  for (std::size_t i = 0; i < keys.size(); ++i) {
    if (i) out += ", ";
    out += "\"" + keys[i] + "\"";
  }
  return out + "]";
}

}  // namespace

// Only one leading "v" is dropped: "v1.2.3" gives "1.2.3", and "vv1" gives "v1".
std::string_view version_text(std::string_view version) {
  return version.starts_with('v') ? version.substr(1) : version;
}

// The 20-character minimum is the shortest accepted form, seconds then "Z", so every index read up
// to 19 exists. Seconds may reach 60 to allow a leap second, and days run to 31 whatever the
// month.
bool valid_rfc3339(std::string_view s) {
  // YYYY-MM-DDTHH:MM:SS[.fraction](Z|+HH:MM|-HH:MM)
  if (s.size() < 20 || !field(s, 0, 4, 0, 9999) || s[4] != '-' || !field(s, 5, 2, 1, 12) || s[7] != '-' ||
      !field(s, 8, 2, 1, 31) || (s[10] != 'T' && s[10] != 't' && s[10] != ' ') || !field(s, 11, 2, 0, 23) ||
      s[13] != ':' || !field(s, 14, 2, 0, 59) || s[16] != ':' || !field(s, 17, 2, 0, 60))
    return false;
  std::size_t i = 19;
  // A dot must be followed by at least one digit; "…:05.Z" is rejected.
  if (s[i] == '.') {
    std::size_t start = ++i;
    while (i < s.size() && core::is_ascii_digit(s[i])) ++i;
    if (i == start) return false;
  }
  // "Z" must be the very last character, so nothing may follow it.
  if (i < s.size() && (s[i] == 'Z' || s[i] == 'z')) return i + 1 == s.size();
  // An offset is exactly "+HH:MM" or "-HH:MM", six characters ending the text.
  if (i < s.size() && (s[i] == '+' || s[i] == '-'))
    return i + 6 == s.size() && field(s, i + 1, 2, 0, 23) && s[i + 3] == ':' && field(s, i + 4, 2, 0, 59);
  return false;
}

core::CommandResult<std::optional<Update>> check(const Settings& settings, Timeout timeout) {
  // The endpoint is checked against the allowed addresses before any client or request is made.
  if (!acceptable_address(settings, settings.endpoint)) return core::fail(std::string(update_address_text));
  auto client = updater_client(settings);
  if (!client) return std::unexpected(client.error());
  // The predicate refuses any non-2xx head, so a 404 arrives here as FetchFailure::refused rather
  // than as a body to parse.
  auto document = core::fetch_bounded(
      *client, get_request(settings.endpoint, timeout), core::max_document_bytes,
      [](const core::HttpResponseHead& head) { return head.status >= 200 && head.status < 300; });
  if (!document) {
    const core::FetchError& error = document.error();
    switch (error.failure) {
      case core::FetchFailure::refused:
        return core::fail("Could not fetch a valid release JSON from the remote");
      case core::FetchFailure::too_large:
        return core::fail("The launcher update manifest is larger than allowed.");
      // Request and body failures fall through to transfer_error, which words the failure with the
      // endpoint's address.
      case core::FetchFailure::request:
      case core::FetchFailure::body: break;
    }
    return transfer_error(settings.endpoint, error.error, update_address_text,
                          "Could not read the launcher update manifest");
  }
  if (document->head.status == 204) return std::optional<Update>{};
  const std::string& body = document->body;

  auto parsed = core::parse_json(body);
  if (!parsed) return manifest_error(parsed.error().text());
  if (parsed->kind != JsonKind::Object) return manifest_error("the manifest is not a JSON object");
  const JsonValue* version = member(*parsed, "version", JsonKind::String);
  if (!version) return manifest_error("missing field `version`");
  auto remote = SemanticVersion::parse(version_text(version->text));
  auto running = SemanticVersion::parse(version_text(settings.running_version));
  if (!remote) return manifest_error("`version` is not a semantic version");
  // A running version that does not parse offers no update at all, whereas a remote version that
  // does not parse is reported as an error.
  if (!running || compare(*remote, *running) <= 0) return std::optional<Update>{};

  const JsonValue* platforms = member(*parsed, "platforms", JsonKind::Object);
  if (!platforms) return manifest_error("missing field `platforms`");
  // Keys are tried in the order platform_keys returns them, and the first key present as an object
  // wins.
  std::vector<std::string> keys = platform_keys(settings.target);
  const JsonValue* entry = nullptr;
  for (auto& key : keys)
    if ((entry = member(*platforms, key, JsonKind::Object))) break;
  if (!entry)
    return core::fail("None of the fallback platforms `" + fallback_list(keys) +
                      "` were found in the response `platforms` object");
  const JsonValue* url = member(*entry, "url", JsonKind::String);
  const JsonValue* signature = member(*entry, "signature", JsonKind::String);
  if (!url) return manifest_error("missing field `url` of the platform");
  if (!signature) return manifest_error("missing field `signature` of the platform");

  Update update;
  update.current_version = settings.running_version;
  update.version = version->text;
  // A null or absent pub_date leaves the date unset; any other non-string value, or a malformed
  // string, fails the whole check.
  if (const JsonValue* date = parsed->find("pub_date"); date && date->kind != JsonKind::Null) {
    if (date->kind != JsonKind::String || !valid_rfc3339(date->text))
      return core::fail("Failed to format date");
    update.date = date->text;
  }
  if (const JsonValue* notes = member(*parsed, "notes", JsonKind::String)) update.body = notes->text;
  // The parsed manifest is written out again with its keys in the order they were read.
  update.raw_json = core::JsonWriter().value(*parsed, core::JsonKeyOrder::as_read).take();
  update.url = url->text;
  update.signature = signature->text;
  return std::optional<Update>(std::move(update));
}

std::string update_json(const Update& update, std::uint64_t rid) {
  return core::JsonWriter()
      .begin_object()
      .key("rid")
      .u64(rid)
      .key("currentVersion")
      .string(update.current_version)
      .key("version")
      .string(update.version)
      .key("date")
      .maybe_string(update.date)
      .key("body")
      .maybe_string(update.body)
      .key("rawJson")
      .json(update.raw_json)
      .end_object()
      .take();
}

}  // namespace launcher::shell::updater
