#pragma once
// The launcher's signed self-update: the update manifest check, the package
// download, its minisign verification and the replacement of the executable.
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace launcher::shell::updater {

struct Settings {
  std::string endpoint;        // https, no template variables
  std::string pubkey;          // base64 text of a minisign public-key file
  std::string running_version;
  std::filesystem::path executable;  // the file an update replaces
  std::string target = "linux-x86_64";
  std::string package_kind = "bin";  // the fallback key is target + "-" + kind
  // Test builds only: PEM roots trusted in place of the system's store, and
  // plain http to a loopback address (the demo's local server).
  std::string trusted_roots_pem;
  bool allow_loopback_http = false;
};

struct Update {
  std::string current_version;
  std::string version;
  std::optional<std::string> date;
  std::optional<std::string> body;
  std::string raw_json;  // the manifest, as JSON
  std::string url;
  std::string signature;  // base64 text of a .minisig file
};

using Timeout = std::optional<std::chrono::milliseconds>;

// One GET of the endpoint: nothing when no newer launcher is published.
std::expected<std::optional<Update>, std::string> check(const Settings& settings, Timeout timeout);

struct DownloadEvents {
  std::function<void(std::optional<std::uint64_t> content_length)> started;
  std::function<void(std::size_t chunk_length)> progress;
  std::function<void()> finished;
};

std::expected<std::string, std::string> download(const Settings& settings, const Update& update,
                                                 Timeout timeout, const DownloadEvents& events);

// The package's signature against the update key; the signed trusted comment
// must name `version`, and `version` must be newer than the running one.
std::expected<void, std::string> verify(const Settings& settings, std::string_view package,
                                        std::string_view signature_base64, std::string_view version);

// The executable itself, or a ZIP archive holding it: replaces the running
// executable by rename, keeping its permissions.
std::expected<void, std::string> install(const Settings& settings, std::string_view package);

// The page's view of a held update.
std::string update_json(const Update& update, std::uint64_t rid);

// The updater's own HTTPS client (system trust store), streaming one GET.
struct Head {
  int status = 0;
  std::optional<std::uint64_t> content_length;
};
std::expected<void, std::string> https_get(const std::string& url, Timeout timeout,
                                           const std::string& trusted_roots_pem,
                                           const std::function<bool(const Head&)>& on_head,
                                           const std::function<bool(std::string_view)>& on_data,
                                           bool allow_http = false);

bool valid_rfc3339(std::string_view text);

}  // namespace launcher::shell::updater
