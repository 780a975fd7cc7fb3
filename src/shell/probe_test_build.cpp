// Compiled into test builds only (see CMakeLists.txt).
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "lib/json.hpp"
#include "platform/files.hpp"
#include "shell/app.hpp"
#include "shell/main_queue.hpp"
#include "shell/probe.hpp"
#include "shell/probe_script.hpp"

namespace launcher::shell {
namespace {

void write_atomically(const std::string& path, const std::string& text) {
  (void)platform::write_then_rename(path + ".part", path, text + "\n");
}

std::string probe_source(const ProbeSettings& settings) {
  std::string source(probe_script);
  // Only letters reach the script's text.
  std::string mode;
  for (char c : settings.mode)
    if (c >= 'a' && c <= 'z') mode += c;
  static constexpr std::string_view placeholder = "__LAUNCHER_PROBE_MODE__";
  if (auto at = source.find(placeholder); at != std::string::npos) source.replace(at, placeholder.size(), mode);
  // One text for the probe, as a JSON string (null when unset).
  std::string arg = "null";
  if (settings.arg) {
    arg.clear();
    core::json_write_string(arg, *settings.arg);
  }
  static constexpr std::string_view arg_placeholder = "__LAUNCHER_PROBE_ARG__";
  if (auto at = source.find(arg_placeholder); at != std::string::npos)
    source.replace(at, arg_placeholder.size(), arg);
  return source;
}

}  // namespace

void install_probe(App& app) {
  const ProbeSettings& settings = app.context().environment.probe;
  if (!settings.report) return;
  Backend& backend = app.backend();
  backend.add_report_handler_impl("launcherProbe", [&backend, report = *settings.report,
                                                    linger = settings.linger](std::string text) {
    write_atomically(report, text);
    std::printf("launcher-probe: %s\n", text.c_str());
    std::fflush(stdout);
    // Closing the window the way a player would lets the default handling end the process.
    std::thread([&backend, linger] {
      std::this_thread::sleep_for(linger);
      post_to_main([&backend] { backend.close_window_impl(); });
    }).detach();
  });
  if (settings.script) {
    // A script of the caller's (the demo's page driver) replaces the built-in probe.
    auto text = platform::read_whole_file(*settings.script);
    backend.add_user_script_impl(text && *text ? **text : std::string(), true);
  } else {
    backend.add_user_script_impl(probe_source(settings), true);
  }
}

void note_bridge_call(const ProbeSettings& settings) {
  static bool noted = false;
  if (noted) return;
  noted = true;
  if (!settings.first_call_file) return;
  auto now = std::chrono::duration_cast<std::chrono::nanoseconds>(
      std::chrono::system_clock::now().time_since_epoch());
  write_atomically(*settings.first_call_file, std::to_string(static_cast<long long>(now.count())));
}

}  // namespace launcher::shell
