#pragma once
// What the self-updater is given: where to look, the key that signs its
// packages, the running launcher and the system its packages are for.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/http_client.hpp"
#include "platform/fault_plan.hpp"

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

struct Settings {
  std::string endpoint;  // https, no template variables
  std::string pubkey;    // base64 text of a minisign public-key file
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
  // The fault walk's plan, from the Context; none elsewhere.
  std::shared_ptr<platform::FaultPlan> faults;
};

using Timeout = std::optional<std::chrono::milliseconds>;

}  // namespace launcher::shell::updater
