// Compiled into test builds only (see CMakeLists.txt).
#include <cstdlib>
#include <optional>
#include <string>

#include "app/shell_environment.hpp"
#include "platform/files.hpp"

namespace launcher::app {

namespace {

// An empty value is still returned; only an unset variable gives nullopt.
std::optional<std::string> env(const char* name) {
  const char* v = std::getenv(name);
  if (!v) return std::nullopt;
  return std::string(v);
}

}  // namespace

void apply_test_build_settings(shell::ShellEnvironment& environment) {
  shell::ProbeSettings& probe = environment.probe;
  probe.report = env("LAUNCHER_PROBE_REPORT");
  if (auto linger = env("LAUNCHER_PROBE_LINGER_MS"))
    probe.linger = std::chrono::milliseconds(std::strtoul(linger->c_str(), nullptr, 10));
  // An empty script path leaves probe.script as it was.
  if (auto script = env("LAUNCHER_PROBE_SCRIPT"); script && !script->empty()) probe.script = script;
  // An unset mode becomes the empty string.
  probe.mode = env("LAUNCHER_PROBE_MODE").value_or("");
  probe.arg = env("LAUNCHER_PROBE_ARG");
  probe.first_call_file = env("LAUNCHER_FIRST_CALL_FILE");
}

void apply_test_build_settings(shell::updater::Settings& settings) {
  // Loopback HTTP is allowed whether or not a test endpoint is set.
  settings.allow_loopback_http = true;
  if (auto endpoint = env("LAUNCHER_TEST_UPDATE_ENDPOINT")) settings.endpoint = *endpoint;
  if (auto pubkey = env("LAUNCHER_TEST_UPDATE_PUBKEY")) settings.pubkey = *pubkey;
  if (auto roots = env("LAUNCHER_TEST_UPDATE_ROOTS")) {
    auto text = platform::read_whole_file(*roots);
    // If the roots file cannot be read or gives no text, the PEM is set to an empty string rather
    // than kept.
    settings.trusted_roots_pem = text && *text ? **text : std::string();
  }
}

}  // namespace launcher::app
