// Compiled into test builds only (see CMakeLists.txt).
#include "app/test_build.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/ascii.hpp"
#include "core/json_writer.hpp"
#include "platform/environment.hpp"
#include "platform/files.hpp"
#include "shell/main_queue.hpp"
#include "shell/probe_script.hpp"

namespace launcher::app {

namespace {

std::optional<std::string> env(const char* name) { return platform::environment_value(name); }

void write_atomically(const std::string& path, const std::string& text) {
  (void)platform::write_then_rename(path + ".part", path, text + "\n");
}

// The built-in probe with its mode and argument filled in.
std::string probe_source(const std::string& mode_text, const std::optional<std::string>& arg_text) {
  std::string source(shell::probe_script);
  // Only letters reach the script's text.
  std::string mode;
  for (char c : mode_text)
    if (c >= 'a' && c <= 'z') mode += c;
  static constexpr std::string_view placeholder = "__LAUNCHER_PROBE_MODE__";
  if (auto at = source.find(placeholder); at != std::string::npos)
    source.replace(at, placeholder.size(), mode);
  // One text for the probe, as a JSON string (null when unset).
  const std::string arg = arg_text ? core::json_quoted(*arg_text) : "null";
  static constexpr std::string_view arg_placeholder = "__LAUNCHER_PROBE_ARG__";
  if (auto at = source.find(arg_placeholder); at != std::string::npos)
    source.replace(at, arg_placeholder.size(), arg);
  return source;
}

constexpr std::string_view probe_report_key = "plugin:probe|report";

}  // namespace

void apply_test_build_settings(core::Context& context) {
  if (auto base = env("LAUNCHER_TEST_ACCOUNT_SERVER"); base && !base->empty())
    context.endpoints.account_server = *base;
}

void apply_test_build_settings(shell::ShellConfig& config) {
  // Sorted by key, as the permission check reads them; lives as long as the process.
  static const std::vector<config::CommandGrant> grants = [&] {
    std::vector<config::CommandGrant> all(config.permissions.begin(), config.permissions.end());
    all.push_back({probe_report_key, "main", config::OriginRule::local_only});
    std::sort(all.begin(), all.end(), [](const auto& a, const auto& b) { return a.key < b.key; });
    return all;
  }();
  config.permissions = grants;
}

void apply_test_build_settings(shell::updater::Settings& settings) {
  settings.allow_loopback_http = true;
  if (auto endpoint = env("LAUNCHER_TEST_UPDATE_ENDPOINT")) settings.endpoint = *endpoint;
  if (auto pubkey = env("LAUNCHER_TEST_UPDATE_PUBKEY")) settings.pubkey = *pubkey;
  if (auto roots = env("LAUNCHER_TEST_UPDATE_ROOTS")) {
    auto text = platform::read_whole_file(*roots);
    settings.trusted_roots_pem = text && *text ? **text : std::string();
  }
}

core::CommandResult<void> add_test_build_facilities(shell::App& app) {
  auto report = env("LAUNCHER_PROBE_REPORT");
  if (!report) return {};
  std::chrono::milliseconds linger{2000};  // from the report to closing the window
  if (auto text = env("LAUNCHER_PROBE_LINGER_MS"))
    if (auto ms = core::parse_decimal(*text)) linger = std::chrono::milliseconds(*ms);
  shell::Backend& backend = app.backend();
  // The probe's report: written to the file, then the window closes after the
  // linger, the way a player would close it, so the default handling ends the process.
  auto on_report = [&backend, report = *report, linger](shell::ShellCall& call) {
    auto text = call.string_arg("text");
    if (!text) return;
    write_atomically(report, *text);
    std::printf("launcher-probe: %s\n", text->c_str());
    std::fflush(stdout);
    call.resolve("null");
    std::thread([&backend, linger] {
      std::this_thread::sleep_for(linger);
      shell::post_to_main([&backend] { backend.close_window(); });
    }).detach();
  };
  if (auto r = app.register_facility({"probe", {{"report", on_report}}}); !r) return r;
  auto script = env("LAUNCHER_PROBE_SCRIPT");
  if (script && !script->empty()) {
    // A script of the caller's (the demo's page driver) replaces the built-in probe.
    auto text = platform::read_whole_file(*script);
    backend.add_user_script(text && *text ? **text : std::string(), true);
  } else {
    backend.add_user_script(probe_source(env("LAUNCHER_PROBE_MODE").value_or(""), env("LAUNCHER_PROBE_ARG")),
                            true);
  }
  return {};
}

shell::CommandHandler with_test_build_notes(shell::CommandHandler handler) {
  auto file = env("LAUNCHER_FIRST_CALL_FILE");
  if (!file) return handler;
  return [handler = std::move(handler), file = *file, noted = false](core::Invocation& invocation) mutable {
    if (!noted) {
      noted = true;
      auto now = std::chrono::duration_cast<std::chrono::nanoseconds>(
          std::chrono::system_clock::now().time_since_epoch());
      write_atomically(file, std::to_string(static_cast<long long>(now.count())));
    }
    return handler(invocation);
  };
}

}  // namespace launcher::app
