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
#include <vector>

#include "core/http_client.hpp"
#include "platform/files.hpp"

namespace launcher::shell::updater {

inline constexpr std::uint64_t max_package_bytes = std::uint64_t{1} << 30;

// What a package holds and how it is installed.
enum class PackageForm {
  executable,  // the launcher itself, renamed over the running one
  installer,   // started in passive mode, then the launcher ends
};

// A system's entry in the manifest's `platforms`, and its package.
struct Target {
  std::string key;   // system and architecture joined by a hyphen
  std::string kind;  // the fallback key is key + "-" + kind
  PackageForm form = PackageForm::executable;
};

Target linux_target();
Target windows_target();
// The system this launcher was built for.
Target this_target();

// The keys looked up in `platforms`, in order.
std::vector<std::string> platform_keys(const Target& target);

// The installer's arguments for an install mode of the configuration.
std::expected<std::vector<std::string>, std::string> installer_arguments(std::string_view install_mode);

struct Settings {
  std::string endpoint;        // https, no template variables
  std::string pubkey;          // base64 text of a minisign public-key file
  std::string running_version;
  std::filesystem::path executable;  // the file an update replaces
  Target target = this_target();
  std::string windows_install_mode = "passive";
  // Where packages are staged; empty: beside the executable (an executable
  // package is renamed over it), or the temporary folder for an installer.
  std::filesystem::path staging_folder;
  // A package declared or received larger than this is refused.
  std::uint64_t max_package_bytes = updater::max_package_bytes;
  // The proxies the launcher's start-up read from the environment.
  core::HttpProxySettings proxies;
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

// The one reading of a launcher version, wherever one is read: a leading "v"
// is not part of the version.
std::string_view version_text(std::string_view version);

// One GET of the endpoint: nothing when no newer launcher is published.
std::expected<std::optional<Update>, std::string> check(const Settings& settings, Timeout timeout);

struct DownloadEvents {
  std::function<void(std::optional<std::uint64_t> content_length)> started;
  std::function<void(std::size_t chunk_length)> progress;
  std::function<void()> finished;
};

// A file of its own beside the executable, written once (by the download, or
// from an archive's entry) and then either moved over the executable or
// removed with this object.
class StagedFile {
 public:
  // "Could not save the launcher update: " + cause when it cannot be made.
  static std::expected<StagedFile, std::string> create(const std::filesystem::path& path);
  // A file already written, flushed and closed at `path`.
  static StagedFile adopt(const std::filesystem::path& path, std::uint64_t size);
  StagedFile(StagedFile&& other) noexcept;
  StagedFile& operator=(StagedFile&&) = delete;
  ~StagedFile();

  std::expected<void, std::string> write(std::string_view bytes);
  // Completes the writes and closes the file.
  std::expected<void, std::string> finish();
  // Renames the finished file to `path`, still staged.
  std::expected<void, std::string> move_to(const std::filesystem::path& path);
  // Removes the file now.
  void discard();
  // Leaves the file where it is when this object goes.
  void keep() { kept_ = true; }
  // Reads the finished file in pieces.
  std::expected<void, std::string> read(const std::function<void(std::string_view)>& take) const;
  // Gives the file the permissions of `target` and renames it over `target`.
  std::expected<void, std::string> replace(const std::filesystem::path& target);

  const std::filesystem::path& path() const { return path_; }
  std::uint64_t size() const { return size_; }

 private:
  StagedFile(std::filesystem::path path, std::optional<platform::OutputFile> file)
      : path_(std::move(path)), file_(std::move(file)) {}
  std::filesystem::path path_;
  std::optional<platform::OutputFile> file_;  // open until finish()
  std::uint64_t size_ = 0;
  bool kept_ = false;  // renamed into place: nothing to remove
};

// Where a package is staged: a hidden file of one fixed name in the staging
// folder, named after the executable and `kind`; whatever an earlier run left
// there is replaced.
std::filesystem::path staging_path(const Settings& settings, std::string_view kind);
// The installer's own name in the staging folder, one per process.
std::filesystem::path installer_path(const Settings& settings);
// Removes the installers earlier runs staged and that no longer run
// (installer packages only).
void remove_leftover_installers(const Settings& settings);

// Streams the package into a staged file beside the executable.
std::expected<StagedFile, std::string> download(const Settings& settings, const Update& update,
                                                Timeout timeout, const DownloadEvents& events);

// The package's signature against the update key; the signed trusted comment
// must name `version`, and `version` must be newer than the running one.
std::expected<void, std::string> verify(const Settings& settings, const StagedFile& package,
                                        std::string_view signature_base64, std::string_view version);

// The package, or the one entry of a ZIP archive of it, as the target's form
// says: an executable replaces the running one by rename, keeping its
// permissions; an installer is started in passive mode and this process then
// ends with exit code 0, so that call returns only a failure.
std::expected<void, std::string> install(const Settings& settings, StagedFile& package);

// What "download_and_install" runs: download, verify, install. Nothing is
// replaced, and no staged file is left, unless every step succeeds.
std::expected<void, std::string> download_and_install(const Settings& settings, const Update& update,
                                                      Timeout timeout, const DownloadEvents& events);

// The page's view of a held update.
std::string update_json(const Update& update, std::uint64_t rid);

bool valid_rfc3339(std::string_view text);

}  // namespace launcher::shell::updater
