#pragma once
// The update manifest: one GET of the endpoint, read into the update on offer.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/command_error.hpp"
#include "shell/updater/settings.hpp"

namespace launcher::shell::updater {

struct Update {
  std::string current_version;
  std::string version;
  std::optional<std::string> date;
  std::optional<std::string> body;
  std::string raw_json;  // the manifest, as JSON
  std::string url;
  std::string signature;  // base64 text of a .minisig file
};

// The one reading of a launcher version, wherever one is read: a leading "v"
// is not part of the version.
std::string_view version_text(std::string_view version);

// One GET of the endpoint: nothing when no newer launcher is published.
core::CommandResult<std::optional<Update>> check(const Settings& settings, Timeout timeout);

// The page's view of a held update.
std::string update_json(const Update& update, std::uint64_t rid);

bool valid_rfc3339(std::string_view text);

}  // namespace launcher::shell::updater
