// Compiled into test builds only (see CMakeLists.txt).
#include <time.h>

#include <chrono>
#include <cstdio>
#include <thread>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <iterator>
#include <string>

#include "lib/json.hpp"
#include "shell/probe.hpp"
#include "shell/probe_script.hpp"
#include "shell/app.hpp"
#include "shell/main_queue.hpp"

namespace launcher::shell {
namespace {

void write_atomically(const std::string& path, const std::string& text) {
  std::string temp = path + ".part";
  {
    std::ofstream out(temp, std::ios::trunc);
    out << text << "\n";
  }
  std::filesystem::rename(temp, path);
}

}  // namespace

void install_probe(App& app) {
  if (!std::getenv("LAUNCHER_PROBE_REPORT")) return;
  Backend& backend = app.backend();
  backend.add_report_handler_impl("launcherProbe", [&backend](std::string text) {
    write_atomically(std::getenv("LAUNCHER_PROBE_REPORT"), text);
    std::printf("launcher-probe: %s\n", text.c_str());
    std::fflush(stdout);
    const char* linger = std::getenv("LAUNCHER_PROBE_LINGER_MS");
    unsigned long ms = linger ? std::strtoul(linger, nullptr, 10) : 2000;
    // Closing the window the way a player would lets the default handling end the process.
    std::thread([&backend, ms] {
      std::this_thread::sleep_for(std::chrono::milliseconds(ms));
      post_to_main([&backend] { backend.close_window_impl(); });
    }).detach();
  });
  // LAUNCHER_PROBE_SCRIPT names another script to run instead (the demo's driver).
  if (const char* other = std::getenv("LAUNCHER_PROBE_SCRIPT"); other && *other) {
    std::ifstream in(other, std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    backend.add_user_script_impl(text, true);
  } else {
    // A script of the caller's (the demo's page driver) replaces the built-in probe.
  std::string source(probe_script);
  if (const char* path = std::getenv("LAUNCHER_PROBE_SCRIPT")) {
    std::ifstream in(path);
    std::ostringstream text;
    text << in.rdbuf();
    source = text.str();
  }
  std::string mode;
  if (const char* m = std::getenv("LAUNCHER_PROBE_MODE"))
    for (const char* c = m; *c; ++c)
      if (*c >= 'a' && *c <= 'z') mode += *c;
  static constexpr std::string_view placeholder = "__LAUNCHER_PROBE_MODE__";
  if (auto at = source.find(placeholder); at != std::string::npos) source.replace(at, placeholder.size(), mode);
  // One text for the probe, as a JSON string (null when unset).
  std::string arg = "null";
  if (const char* a = std::getenv("LAUNCHER_PROBE_ARG")) {
    arg.clear();
    core::json_write_string(arg, a);
  }
  static constexpr std::string_view arg_placeholder = "__LAUNCHER_PROBE_ARG__";
  if (auto at = source.find(arg_placeholder); at != std::string::npos)
    source.replace(at, arg_placeholder.size(), arg);
  backend.add_user_script_impl(source, true);
  }
}

void note_bridge_call() {
  static bool noted = false;
  if (noted) return;
  noted = true;
  const char* path = std::getenv("LAUNCHER_FIRST_CALL_FILE");
  if (!path) return;
  timespec now;
  clock_gettime(CLOCK_REALTIME, &now);
  write_atomically(path, std::to_string(static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec));
}

}  // namespace launcher::shell
