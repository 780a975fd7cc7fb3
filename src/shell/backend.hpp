#pragma once
// The one seam between the engine-neutral shell and a web-view engine. Each
// engine is one folder beside this file (webkitgtk/ here) that implements
// Backend and make_backend(); the build compiles exactly one of them. The
// neutral shell (App) calls only these `*_impl` functions, on the main thread.
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "config/app_config.hpp"
#include "lib/invocation.hpp"
#include "shell/page_files.hpp"

namespace launcher::shell {

inline constexpr std::string_view page_scheme = "tarqvelmora";
inline constexpr std::string_view page_origin = "tarqvelmora://localhost";

// True for addresses inside the internal page origin.
bool is_internal_address(std::string_view uri);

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
  maximized, minimized, fullscreen, focused, decorated, resizable,
  maximizable, minimizable, closable, visible, enabled, always_on_top,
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

class Backend {
 public:
  virtual ~Backend() = default;

  // The event loop. init_impl fails with the engine's text ("failed to
  // initialize GTK: cannot open display"); run_impl runs `ready` before the
  // loop handles anything else, then runs until quit_impl or the last window
  // closes.
  virtual std::expected<void, std::string> init_impl() = 0;
  virtual void run_impl(std::function<void()> ready) = 0;
  virtual void quit_impl() = 0;

  // The window `main` and its web view, serving spec.pages from the internal
  // origin; every page message goes to `on_message`.
  virtual void create_window_impl(const WindowSpec& spec, MessageHandler on_message) = 0;
  // A script added the way the bridge is (top frame, internal origin only).
  virtual void add_user_script_impl(std::string_view source, bool at_document_end) = 0;
  // A one-way handler `name` for the page (test builds' probe report).
  virtual void add_report_handler_impl(std::string_view name,
                                       std::function<void(std::string text)> on_text) = 0;
  // Runs a script in the page; nothing when no page is shown.
  virtual void evaluate_impl(const std::string& script) = 0;
  // The top frame shows the internal page origin.
  virtual bool shows_internal_origin_impl() const = 0;
  // Closes the window as a player would.
  virtual void close_window_impl() = 0;

  // Facts about the window and its web view.
  virtual std::string title_impl() const = 0;
  virtual PixelSize inner_size_impl() const = 0;
  virtual PixelSize outer_size_impl() const = 0;
  virtual PixelPoint inner_position_impl() const = 0;
  virtual PixelPoint outer_position_impl() const = 0;
  virtual int scale_factor_impl() const = 0;
  virtual bool state_impl(WindowState state) const = 0;
  virtual std::optional<std::string> theme_impl() const = 0;  // "light", "dark", or none
  virtual std::optional<MonitorInfo> current_monitor_impl() const = 0;
  virtual std::optional<MonitorInfo> primary_monitor_impl() const = 0;
  virtual std::vector<MonitorInfo> available_monitors_impl() const = 0;
  // The point in physical pixels.
  virtual std::optional<MonitorInfo> monitor_from_point_impl(double x, double y) const = 0;
  virtual PixelPoint cursor_position_impl() const = 0;
  virtual void toggle_maximize_impl() = 0;  // only where the window is resizable
  virtual PixelSize webview_size_impl() const = 0;
  virtual PixelPoint webview_position_impl() const = 0;
};

// The build's web-view engine.
std::unique_ptr<Backend> make_backend();

// The engine's process-wide options (engine_options.cpp of the backend's
// folder). The start-up calls it first of all, while the process has one thread.
void set_engine_options();

}  // namespace launcher::shell
