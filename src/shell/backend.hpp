#pragma once
// The one seam between the engine-neutral shell and a web-view engine. Each
// engine is one folder beside this file (webkitgtk/ here) whose backend.cpp
// implements Backend and the free functions below; the build compiles exactly
// one of them. The
// neutral shell (App) calls its public methods, on the main thread.
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "config/app_config.hpp"
#include "core/command_error.hpp"
#include "core/invocation.hpp"
#include "shell/page_files.hpp"

namespace launcher::shell {

inline constexpr std::string_view page_scheme = "tarqvelmora";
inline constexpr std::string_view page_origin = "tarqvelmora://localhost";

// True for addresses inside the internal page origin.
inline bool is_internal_address(std::string_view uri) {
  if (!uri.starts_with(page_origin)) return false;
  auto rest = uri.substr(page_origin.size());
  return rest.empty() || rest[0] == '/' || rest[0] == '?' || rest[0] == '#';
}

// Physical pixels.
struct PixelSize {
  long long width = 0, height = 0;
};
struct PixelPoint {
  long long x = 0, y = 0;
};

struct MonitorInfo {
  std::optional<std::string> name;
  PixelSize size;
  PixelPoint position;
  PixelSize work_size;
  PixelPoint work_position;
  int scale = 1;
};

enum class WindowState {
  maximized,
  minimized,
  fullscreen,
  focused,
  decorated,
  resizable,
  maximizable,
  minimizable,
  closable,
  visible,
  enabled,
  always_on_top,
};
inline constexpr std::size_t window_state_count = 12;

// What the page may read about the window and its web view, taken at once.
struct WindowFacts {
  std::string title;
  PixelSize inner_size, outer_size;
  PixelPoint inner_position, outer_position;
  int scale_factor = 1;
  std::array<bool, window_state_count> states{};  // by WindowState
  std::optional<std::string> theme;               // "light", "dark", or none
  std::optional<MonitorInfo> current_monitor, primary_monitor;
  std::vector<MonitorInfo> monitors;
  PixelPoint cursor_position;
  PixelSize webview_size;
  PixelPoint webview_position;

  bool state(WindowState s) const { return states[static_cast<std::size_t>(s)]; }
};

// Per-user folders of the web view, outside the launcher's data directory.
struct WebViewFolders {
  std::string data, cache;
};

// A page call as the backend received it: the message text and its answer.
using MessageHandler = std::function<void(std::string body, std::unique_ptr<core::ReplyChannel> reply)>;

// What the window is made of: the configuration's values, read where they stand.
struct WindowSpec {
  const config::WindowConfig& window;
  std::span<const std::uint8_t, 4096> icon;
  std::shared_ptr<const PageFiles> pages;
  std::optional<WebViewFolders> folders;  // none: an ephemeral web view
  std::string bridge_script;              // injected at document start, top frame only
};

// Callers use the public methods; an engine implements the `*_impl` ones.
// Main thread only.
class Backend {
 public:
  virtual ~Backend() = default;

  // The event loop. init fails with the engine's text ("failed to initialize
  // GTK: cannot open display"); run runs `ready` before the loop handles
  // anything else, then runs until quit or the last window closes.
  core::CommandResult<void> init() { return init_impl(); }
  void run(std::function<void()> ready) { run_impl(std::move(ready)); }
  void quit() { quit_impl(); }

  // The window `main` and its web view, serving spec.pages from the internal
  // origin; every page message goes to `on_message`.
  void create_window(const WindowSpec& spec, MessageHandler on_message) {
    create_window_impl(spec, std::move(on_message));
  }
  // A script added the way the bridge is (top frame, internal origin only).
  void add_user_script(std::string_view source, bool at_document_end) {
    add_user_script_impl(source, at_document_end);
  }
  // Runs a script in the page; nothing when no page is shown.
  void evaluate(const std::string& script) { evaluate_impl(script); }
  // The top frame shows the internal page origin.
  bool shows_internal_origin() const { return shows_internal_origin_impl(); }
  // Closes the window as a player would.
  void close_window() { close_window_impl(); }

  // A script expression for the bridge: a function that posts one message
  // text and returns a promise of the reply text, or null where the page has
  // no way to the native side.
  std::string_view bridge_post_expression() const { return bridge_post_expression_impl(); }

  WindowFacts window_facts() const { return window_facts_impl(); }
  // The point in physical pixels.
  std::optional<MonitorInfo> monitor_from_point(double x, double y) const {
    return monitor_from_point_impl(x, y);
  }
  void toggle_maximize() { toggle_maximize_impl(); }  // only where the window is resizable

 protected:
  virtual core::CommandResult<void> init_impl() = 0;
  virtual void run_impl(std::function<void()> ready) = 0;
  virtual void quit_impl() = 0;
  virtual void create_window_impl(const WindowSpec& spec, MessageHandler on_message) = 0;
  virtual void add_user_script_impl(std::string_view source, bool at_document_end) = 0;
  virtual void evaluate_impl(const std::string& script) = 0;
  virtual bool shows_internal_origin_impl() const = 0;
  virtual void close_window_impl() = 0;
  virtual std::string_view bridge_post_expression_impl() const = 0;
  virtual WindowFacts window_facts_impl() const = 0;
  virtual std::optional<MonitorInfo> monitor_from_point_impl(double x, double y) const = 0;
  virtual void toggle_maximize_impl() = 0;
};

// The build's web-view engine.
std::unique_ptr<Backend> make_backend();

// The engine's process-wide options. The start-up calls it first of all,
// while the process has one thread.
void set_engine_options();

// Has the engine's loop call `run` on the main thread, after what it was
// asked to run before; from any thread, never waiting for the main thread.
// The main queue's turns (main_queue.hpp).
void schedule_on_main(void (*run)());

}  // namespace launcher::shell
