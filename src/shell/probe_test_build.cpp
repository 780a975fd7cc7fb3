// Compiled into test builds only (see CMakeLists.txt).
#include <time.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <iterator>
#include <string>

#include "account/account_client.hpp"
#include "lib/json.hpp"
#include "shell/probe.hpp"
#include "shell/probe_script.hpp"
#include "shell/window.hpp"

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

void on_report(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
  JSCValue* value = webkit_javascript_result_get_js_value(result);
  auto* window = static_cast<WebWindow*>(data);
  const char* path = std::getenv("LAUNCHER_PROBE_REPORT");
  char* text = jsc_value_to_string(value);
  if (path) write_atomically(path, text ? text : "null");
  std::printf("launcher-probe: %s\n", text ? text : "null");
  std::fflush(stdout);
  g_free(text);
  const char* linger = std::getenv("LAUNCHER_PROBE_LINGER_MS");
  guint ms = linger ? static_cast<guint>(std::strtoul(linger, nullptr, 10)) : 2000;
  // Closing the window the way a player would lets the default handling end the process.
  g_timeout_add(ms, [](gpointer w) -> gboolean {
    gtk_window_close(static_cast<WebWindow*>(w)->gtk());
    return G_SOURCE_REMOVE;
  }, window);
}

}  // namespace

void install_probe(WebWindow& window) {
  // The end-to-end tests run the launcher against their own account server.
  if (const char* base = std::getenv("LAUNCHER_TEST_ACCOUNT_SERVER"); base && *base)
    account::set_account_server_base_for_testing(std::string(base));
  if (!std::getenv("LAUNCHER_PROBE_REPORT")) return;
  WebKitUserContentManager* content = webkit_web_view_get_user_content_manager(window.view());
  webkit_user_content_manager_register_script_message_handler(content, "launcherProbe");
  g_signal_connect(content, "script-message-received::launcherProbe", G_CALLBACK(on_report), &window);
  // LAUNCHER_PROBE_SCRIPT names another script to run instead (the demo's driver).
  if (const char* other = std::getenv("LAUNCHER_PROBE_SCRIPT"); other && *other) {
    std::ifstream in(other, std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    window.add_user_script(text, true);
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
  window.add_user_script(source, true);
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
