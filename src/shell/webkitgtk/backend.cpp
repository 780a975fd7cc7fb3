// The shell's backend on GTK 3 and WebKitGTK 4.1: the main loop and the main
// queue's turns on it, the window with its web view serving the internal
// origin, the page bridge's transport (script messages with replies), and the
// engine's process-wide options.
#include "shell/backend.hpp"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <vector>

#include "config/default_icon.hpp"
#include "core/json_writer.hpp"
#include "platform/handle.hpp"
#include "platform/process.hpp"
#include "shell/main_queue.hpp"
#include "shell/webkitgtk/engine_options.hpp"

namespace launcher::shell {
namespace {

// Owns one GObject reference and drops it with g_object_unref when the handle goes.
template <typename T>
using GObjectHandle = platform::Handle<T*, g_object_unref>;

// Answers one page call through WebKit's reply object, on the main thread.
class WebReply final : public core::ReplyChannel {
 public:
  // State takes its own references on the reply and the JS context, so both outlive the signal
  // handler that passed them in.
  WebReply(WebKitScriptMessageReply* reply, JSCContext* context)
      : state_(std::make_shared<State>(reply, context)) {}
  ~WebReply() override {
    // The last reference must drop on the main thread, where WebKit lives.
    post_to_main([state = std::move(state_)] {});
  }
  // Resolve and reject differ only in the leading character, 'R' or 'E', put before the JSON text
  // the page receives.
  void resolve(std::string json) override { send('R', std::move(json)); }
  void reject(std::string json) override { send('E', std::move(json)); }

 private:
  // Shared between the channel and its posted tasks. `answered` makes the channel answer at most
  // once even when called from several threads.
  struct State {
    State(WebKitScriptMessageReply* r, JSCContext* c)
        : reply(webkit_script_message_reply_ref(r)), context(JSC_CONTEXT(g_object_ref(c))) {}
    platform::Handle<WebKitScriptMessageReply*, webkit_script_message_reply_unref> reply;
    GObjectHandle<JSCContext> context;
    std::atomic<bool> answered{false};
  };
  void send(char tag, std::string json) {
    // exchange sets the flag and returns its old value, so any second resolve or reject is
    // dropped.
    if (state_->answered.exchange(true)) return;
    std::string text;
    text.reserve(json.size() + 1);
    text += tag;
    text += json;
    // Building the JS string and returning it happen on the main thread, and the lambda keeps
    // State alive until then. For example, resolve("1") sends the page the string "R1".
    post_to_main([state = state_, text = std::move(text)] {
      GObjectHandle<JSCValue> value(jsc_value_new_string(state->context.get(), text.c_str()));
      webkit_script_message_reply_return_value(state->reply.get(), value.get());
    });
  }
  std::shared_ptr<State> state_;
};

// Every permission request from the page is denied.
void deny_permission(WebKitWebView*, WebKitPermissionRequest* request, gpointer) {
  webkit_permission_request_deny(request);
}

// Returning null from "create" means no new web view is made.
GtkWidget* refuse_new_view(WebKitWebView*, WebKitNavigationAction*, gpointer) { return nullptr; }

// Any download started in the web context is cancelled at once.
void cancel_download(WebKitWebContext*, WebKitDownload* download, gpointer) {
  webkit_download_cancel(download);
}

// GDK reports monitor geometry in logical units, and each value is multiplied by the monitor's
// scale for device pixels. For example, a 1920x1080 logical monitor at scale 2 gives 3840x2160.
// The name stays empty when GDK knows no model.
MonitorInfo monitor_info(GdkMonitor* m) {
  GdkRectangle geo, work;
  gdk_monitor_get_geometry(m, &geo);
  gdk_monitor_get_workarea(m, &work);
  int scale = gdk_monitor_get_scale_factor(m);
  MonitorInfo info;
  if (const char* model = gdk_monitor_get_model(m)) info.name = model;
  info.size = {geo.width * scale, geo.height * scale};
  info.position = {geo.x * scale, geo.y * scale};
  info.work_size = {work.width * scale, work.height * scale};
  info.work_position = {work.x * scale, work.y * scale};
  info.scale = scale;
  return info;
}

// A missing monitor gives no info rather than a null dereference.
std::optional<MonitorInfo> monitor_info_or_none(GdkMonitor* m) {
  if (!m) return std::nullopt;
  return monitor_info(m);
}

// The GTK backend behind Backend's hooks. It holds the one web context, content manager, view and
// window that create_window_impl builds. Its private getters read the window's live state and turn
// GTK's logical units into device pixels with the window's scale.
class WebKitGtkBackend final : public Backend {
 protected:
  core::CommandResult<void> init_impl() override {
    // gtk_init_check returns false rather than ending the process when no display can be opened.
    if (!gtk_init_check(nullptr, nullptr)) return core::fail("failed to initialize GTK: cannot open display");
    return {};
  }

  // `ready` is kept in a member because the C callback carries only `this`. It runs once, from a
  // high-priority idle source, after gtk_main has started the loop. gtk_main blocks until
  // gtk_main_quit.
  void run_impl(std::function<void()> ready) override {
    ready_ = std::move(ready);
    g_idle_add_full(
        G_PRIORITY_HIGH,
        [](gpointer self) -> gboolean {
          static_cast<WebKitGtkBackend*>(self)->ready_();
          return G_SOURCE_REMOVE;
        },
        this, nullptr);
    gtk_main();
  }

  // Makes gtk_main, and with it run_impl, return.
  void quit_impl() override { gtk_main_quit(); }

  void create_window_impl(const WindowSpec& spec, MessageHandler on_message) override {
    const auto& cfg = spec.window;
    // The scheme and message callbacks reach pages_ and on_message_ through `this`, so both are
    // stored before those callbacks are registered.
    pages_ = spec.pages;
    on_message_ = std::move(on_message);

    // With folders, site data and cache persist in them; without folders, the data manager is
    // ephemeral and keeps nothing on disk.
    GObjectHandle<WebKitWebsiteDataManager> data(
        spec.folders
            ? webkit_website_data_manager_new("base-data-directory", spec.folders->data.c_str(),
                                              "base-cache-directory", spec.folders->cache.c_str(), nullptr)
            : webkit_website_data_manager_new_ephemeral());
    web_context_.reset(webkit_web_context_new_with_website_data_manager(data.get()));
    // The document-viewer cache model caches the least, which suits one local page.
    webkit_web_context_set_cache_model(web_context_.get(), WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
    std::string scheme(page_scheme);
    // Every request on the internal scheme is answered by on_scheme_request from pages_.
    webkit_web_context_register_uri_scheme(web_context_.get(), scheme.c_str(), on_scheme_request, this,
                                           nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(web_context_.get());
    // Marked secure and CORS-enabled so WebKit treats the internal scheme more like https than an
    // opaque local scheme.
    webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
    g_signal_connect(web_context_.get(), "download-started", G_CALLBACK(cancel_download), nullptr);

    content_.reset(webkit_user_content_manager_new());
    // The page posts to the handler "launcher". Each message arrives with a reply object on the
    // detailed signal connected below, in the default script world (null name).
    webkit_user_content_manager_register_script_message_handler_with_reply(content_.get(), "launcher",
                                                                           nullptr);
    g_signal_connect(content_.get(), "script-message-with-reply-received::launcher",
                     G_CALLBACK(on_message_signal), this);
    // The bridge script is injected at document start, so it is there before the page's own
    // scripts run.
    add_user_script_impl(spec.bridge_script, false);

    // Developer tools and script-opened windows are off. Console messages go to stdout only when
    // the engine option turns this on.
    GObjectHandle<WebKitSettings> settings(webkit_settings_new_with_settings(
        "enable-developer-extras", FALSE, "javascript-can-open-windows-automatically", FALSE,
        "enable-write-console-messages-to-stdout", webkitgtk::page_console_on_stdout ? TRUE : FALSE,
        nullptr));
    // The view is built with the context, content manager and settings above rather than the
    // defaults, so the scheme, the handler and the data manager apply to it.
    view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context_.get(),
                                         "user-content-manager", content_.get(), "settings", settings.get(),
                                         nullptr));
    g_signal_connect(view_, "decide-policy", G_CALLBACK(on_decide_policy), this);
    g_signal_connect(view_, "create", G_CALLBACK(refuse_new_view), nullptr);
    g_signal_connect(view_, "permission-request", G_CALLBACK(deny_permission), nullptr);

    window_ = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
    std::string title(cfg.title);
    gtk_window_set_title(window_, title.c_str());
    // The configured sizes are cast to int for GTK, and the minimum size is set as a geometry
    // hint.
    gtk_window_set_default_size(window_, static_cast<int>(cfg.width), static_cast<int>(cfg.height));
    GdkGeometry geometry{};
    geometry.min_width = static_cast<int>(cfg.min_width);
    geometry.min_height = static_cast<int>(cfg.min_height);
    gtk_window_set_geometry_hints(window_, nullptr, &geometry, GDK_HINT_MIN_SIZE);
    gtk_window_set_resizable(window_, cfg.resizable);
    gtk_window_set_decorated(window_, cfg.decorations);
    gtk_window_set_deletable(window_, cfg.closable);
    if (cfg.center) gtk_window_set_position(window_, GTK_WIN_POS_CENTER);
    // The icon bytes are RGBA, 8 bits per channel, icon_size pixels square, with rows icon_size *
    // 4 bytes apart. With no destroy function the pixbuf uses spec.icon's bytes without copying
    // them.
    GObjectHandle<GdkPixbuf> icon(gdk_pixbuf_new_from_data(spec.icon.data(), GDK_COLORSPACE_RGB, TRUE, 8,
                                                           config::icon_size, config::icon_size,
                                                           config::icon_size * 4, nullptr, nullptr));
    gtk_window_set_icon(window_, icon.get());
    gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
    // The last window closing ends the event loop, and with it the process.
    g_signal_connect(window_, "destroy", G_CALLBACK(gtk_main_quit), nullptr);

    std::string url = std::string(page_origin) + "/";
    // For example, "index.html" loads page_origin + "/", while "about.html" loads page_origin +
    // "/about.html".
    if (cfg.url != "index.html") url += cfg.url;
    webkit_web_view_load_uri(view_, url.c_str());
    // A window configured as hidden is built and loaded but not shown.
    if (cfg.visible) gtk_widget_show_all(GTK_WIDGET(window_));
  }

  void add_user_script_impl(std::string_view source, bool at_document_end) override {
    std::string allowed = std::string(page_origin) + "/*";
    const char* allow_list[] = {allowed.c_str(), nullptr};
    std::string text(source);
    platform::Handle<WebKitUserScript*, webkit_user_script_unref> script(
        webkit_user_script_new(text.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               at_document_end ? WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_END
                                               : WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START,
                               allow_list, nullptr));
    webkit_user_content_manager_add_script(content_.get(), script.get());
  }

  void evaluate_impl(const std::string& script) override {
    // Ignored before the view exists. No callback is given, so the result and any script error are
    // discarded.
    if (!view_) return;
    webkit_web_view_evaluate_javascript(view_, script.data(), static_cast<gssize>(script.size()), nullptr,
                                        nullptr, nullptr, nullptr, nullptr);
  }

  bool shows_internal_origin_impl() const override {
    // False before a view exists or while it has no URI.
    const char* uri = view_ ? webkit_web_view_get_uri(view_) : nullptr;
    return uri && is_internal_address(uri);
  }

  void close_window_impl() override {
    // Closing the window destroys it by default, and its destroy handler set above ends the main
    // loop.
    if (window_) gtk_window_close(window_);
  }

  std::string_view bridge_post_expression_impl() const override {
    // The page's messages go to the script message handler `launcher`.
    return "(() => { const h = window.webkit && window.webkit.messageHandlers && "
           "window.webkit.messageHandlers.launcher; return h ? h.postMessage.bind(h) : null; })()";
  }

  WindowFacts window_facts_impl() const override {
    WindowFacts facts;
    facts.title = title();
    facts.inner_size = inner_size();
    facts.outer_size = outer_size();
    facts.inner_position = inner_position();
    facts.outer_position = outer_position();
    facts.scale_factor = scale();
    // States are filled by index, so WindowState's values must run from 0 to window_state_count -
    // 1.
    for (std::size_t i = 0; i < window_state_count; ++i) facts.states[i] = state(static_cast<WindowState>(i));
    facts.theme = theme();
    facts.current_monitor = current_monitor();
    facts.primary_monitor = primary_monitor();
    facts.monitors = available_monitors();
    facts.cursor_position = cursor_position();
    facts.webview_size = webview_size();
    facts.webview_position = webview_position();
    return facts;
  }

  std::optional<MonitorInfo> monitor_from_point_impl(double x, double y) const override {
    // The point arrives in device pixels, and dividing by the window's scale gives GDK's logical
    // coordinates. For example, (3000, 500) at scale 2 asks about (1500, 250).
    int s = scale();
    return monitor_info_or_none(
        gdk_display_get_monitor_at_point(display(), static_cast<int>(x / s), static_cast<int>(y / s)));
  }

  void toggle_maximize_impl() override {
    // A window that cannot be resized is never maximized or restored here.
    if (!gtk_window_get_resizable(window_)) return;
    if (gtk_window_is_maximized(window_))
      gtk_window_unmaximize(window_);
    else
      gtk_window_maximize(window_);
  }

 private:
  std::string title() const {
    const char* t = gtk_window_get_title(window_);
    // An unset title reads as an empty string.
    return t ? t : "";
  }

  PixelSize inner_size() const {
    int width, height;
    gtk_window_get_size(window_, &width, &height);
    // gtk_window_get_size gives the client size in logical units, scaled here to device pixels.
    return {width * scale(), height * scale()};
  }

  PixelSize outer_size() const {
    GdkRectangle r{};
    // Frame extents include the decorations. Before the window is realized there is no GdkWindow,
    // and the client size is used instead, so the result has no decorations.
    if (GdkWindow* g = gdk_window())
      gdk_window_get_frame_extents(g, &r);
    else
      gtk_window_get_size(window_, &r.width, &r.height);
    return {r.width * scale(), r.height * scale()};
  }

  PixelPoint inner_position() const {
    int x = 0, y = 0;
    // The client area's top-left on screen; it stays (0, 0) before the window is realized.
    if (GdkWindow* g = gdk_window()) gdk_window_get_origin(g, &x, &y);
    return {x * scale(), y * scale()};
  }

  PixelPoint outer_position() const {
    GdkRectangle r{};
    // The frame's top-left; (0, 0) before the window is realized.
    if (GdkWindow* g = gdk_window()) gdk_window_get_frame_extents(g, &r);
    return {r.x * scale(), r.y * scale()};
  }

  bool state(WindowState state) const {
    // Resizable and maximizable share one answer, and minimizable is always true. The iconified,
    // fullscreen and above flags come from the GdkWindow, so they read false before realization.
    switch (state) {
      case WindowState::maximized: return gtk_window_is_maximized(window_);
      case WindowState::minimized: return gdk_state() & GDK_WINDOW_STATE_ICONIFIED;
      case WindowState::fullscreen: return gdk_state() & GDK_WINDOW_STATE_FULLSCREEN;
      case WindowState::focused: return gtk_window_is_active(window_);
      case WindowState::decorated: return gtk_window_get_decorated(window_);
      case WindowState::resizable:
      case WindowState::maximizable: return gtk_window_get_resizable(window_);
      case WindowState::minimizable: return true;
      case WindowState::closable: return gtk_window_get_deletable(window_);
      case WindowState::visible: return gtk_widget_get_visible(GTK_WIDGET(window_));
      case WindowState::enabled: return gtk_widget_get_sensitive(GTK_WIDGET(window_));
      case WindowState::always_on_top: return gdk_state() & GDK_WINDOW_STATE_ABOVE;
    }
    // Reached only for a value outside the listed cases.
    return false;
  }

  std::optional<std::string> theme() const {
    GtkSettings* s = gtk_settings_get_default();
    if (!s) return std::nullopt;
    gboolean dark = FALSE;
    gchar* name = nullptr;
    g_object_get(s, "gtk-application-prefer-dark-theme", &dark, "gtk-theme-name", &name, nullptr);
    // Dark when prefer-dark is on or the theme name contains "dark" or "Dark". For example,
    // "Adwaita-dark" reads dark and "Adwaita" reads light.
    bool is_dark = dark || (name && g_strrstr(name, "dark")) || (name && g_strrstr(name, "Dark"));
    g_free(name);
    return std::string(is_dark ? "dark" : "light");
  }

  std::optional<MonitorInfo> current_monitor() const {
    GdkDisplay* display = this->display();
    if (GdkWindow* g = gdk_window())
      return monitor_info_or_none(gdk_display_get_monitor_at_window(display, g));
    // Before the window is realized, the first monitor is used. With no monitors at all, the
    // result is none.
    return monitor_info_or_none(gdk_display_get_n_monitors(display) > 0 ? gdk_display_get_monitor(display, 0)
                                                                        : nullptr);
  }

  std::optional<MonitorInfo> primary_monitor() const {
    GdkDisplay* d = display();
    GdkMonitor* m = gdk_display_get_primary_monitor(d);
    // When no primary monitor is set, monitor 0 is used.
    if (!m && gdk_display_get_n_monitors(d) > 0) m = gdk_display_get_monitor(d, 0);
    return monitor_info_or_none(m);
  }

  std::vector<MonitorInfo> available_monitors() const {
    GdkDisplay* d = display();
    std::vector<MonitorInfo> out;
    // Every monitor, in GDK's index order.
    for (int i = 0; i < gdk_display_get_n_monitors(d); ++i)
      out.push_back(monitor_info(gdk_display_get_monitor(d, i)));
    return out;
  }

  PixelPoint cursor_position() const {
    GdkSeat* seat = gdk_display_get_default_seat(display());
    int x = 0, y = 0;
    // The pointer's position in logical screen coordinates, scaled; it is (0, 0) without a seat or
    // pointer.
    if (seat && gdk_seat_get_pointer(seat))
      gdk_device_get_position(gdk_seat_get_pointer(seat), nullptr, &x, &y);
    return {x * scale(), y * scale()};
  }

  PixelSize webview_size() const {
    GtkWidget* v = GTK_WIDGET(view_);
    // Uses the view's own scale factor rather than the window's.
    int s = gtk_widget_get_scale_factor(v);
    return {gtk_widget_get_allocated_width(v) * s, gtk_widget_get_allocated_height(v) * s};
  }

  PixelPoint webview_position() const {
    GtkAllocation a;
    gtk_widget_get_allocation(GTK_WIDGET(view_), &a);
    int s = gtk_widget_get_scale_factor(GTK_WIDGET(view_));
    // Negative allocation coordinates are read as 0.
    return {a.x < 0 ? 0 : a.x * s, a.y < 0 ? 0 : a.y * s};
  }

  int scale() const { return gtk_widget_get_scale_factor(GTK_WIDGET(window_)); }
  // Null until the window is realized; the getters above test for this.
  GdkWindow* gdk_window() const { return gtk_widget_get_window(GTK_WIDGET(window_)); }
  GdkWindowState gdk_state() const {
    GdkWindow* g = gdk_window();
    // An empty state set when unrealized, so every flag test on it reads false.
    return g ? gdk_window_get_state(g) : GdkWindowState{};
  }
  GdkDisplay* display() const { return gtk_widget_get_display(GTK_WIDGET(window_)); }

  static void on_scheme_request(WebKitURISchemeRequest* request, gpointer data) {
    auto* self = static_cast<WebKitGtkBackend*>(data);
    const char* uri = webkit_uri_scheme_request_get_uri(request);
    const char* path = webkit_uri_scheme_request_get_path(request);
    // The answer starts as a not-found failure. Only a URI on the internal address is looked up in
    // pages_, so any other host under this scheme gets the not-found error.
    core::CommandResult<PageFile> file = core::fail("asset not found: " + std::string(path ? path : ""));
    // Only the one internal host is served.
    if (uri && is_internal_address(uri)) file = self->pages_->get(path ? path : "");
    if (!file) {
      // Failures reach WebKit as G_IO_ERROR_NOT_FOUND carrying the failure's message.
      GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, file.error().message.c_str());
      webkit_uri_scheme_request_finish_error(request, error);
      g_error_free(error);
      return;
    }
    // The bytes move into a heap string that GBytes deletes when the last reference goes, so the
    // stream serves them without a copy.
    auto* owned = new std::string(std::move(file->bytes));
    platform::Handle<GBytes*, g_bytes_unref> bytes(g_bytes_new_with_free_func(
        owned->data(), owned->size(), [](gpointer p) { delete static_cast<std::string*>(p); }, owned));
    GObjectHandle<GInputStream> stream(g_memory_input_stream_new_from_bytes(bytes.get()));
    GObjectHandle<WebKitURISchemeResponse> response(
        webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(g_bytes_get_size(bytes.get()))));
    std::string type(file->content_type);
    webkit_uri_scheme_response_set_status(response.get(), 200, "OK");
    webkit_uri_scheme_response_set_content_type(response.get(), type.c_str());
    // The content type is set on the response and again as a header. A Content-Security-Policy
    // header is added only when the file carries one.
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Content-Type", type.c_str());
    if (file->csp) soup_message_headers_append(headers, "Content-Security-Policy", file->csp->c_str());
    webkit_uri_scheme_response_set_http_headers(response.get(), headers);  // takes the headers
    webkit_uri_scheme_request_finish_with_response(request, response.get());
  }

  static gboolean on_message_signal(WebKitUserContentManager*, JSCValue* value,
                                    WebKitScriptMessageReply* reply, gpointer data) {
    auto* self = static_cast<WebKitGtkBackend*>(data);
    // Each message gets its own reply channel. A non-string message is rejected with a JSON string
    // and never reaches the handler.
    auto channel = std::make_unique<WebReply>(reply, jsc_value_get_context(value));
    if (!jsc_value_is_string(value)) {
      channel->reject(core::json_quoted("invalid bridge message"));
      return TRUE;
    }
    char* text = jsc_value_to_string(value);
    std::string body(text ? text : "");
    g_free(text);
    self->on_message_(std::move(body), std::move(channel));
    // Returning TRUE tells WebKit the message is handled and the reply will come through the
    // channel, possibly later.
    return TRUE;
  }

  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                   WebKitPolicyDecisionType type, gpointer) {
    // New-window requests are always ignored. Navigations to anything but the internal address are
    // ignored too. Every other decision returns FALSE, leaving WebKit's default.
    if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
      webkit_policy_decision_ignore(decision);
      return TRUE;
    }
    if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
      auto* action = webkit_navigation_policy_decision_get_navigation_action(
          WEBKIT_NAVIGATION_POLICY_DECISION(decision));
      const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
      // The page never leaves its origin, in the top frame or any other.
      if (!uri || !is_internal_address(uri)) {
        webkit_policy_decision_ignore(decision);
        return TRUE;
      }
    }
    return FALSE;
  }

  // Set by run_impl and called once by the idle callback.
  std::function<void()> ready_;
  MessageHandler on_message_;
  // Shared so the page files stay alive while the scheme handler uses them.
  std::shared_ptr<const PageFiles> pages_;
  GObjectHandle<WebKitWebContext> web_context_;
  GObjectHandle<WebKitUserContentManager> content_;
  WebKitWebView* view_ = nullptr;  // owned by the window
  GtkWindow* window_ = nullptr;    // owned by GTK's list of toplevels
};

}  // namespace

// Each call makes a new backend; nothing is set up until init.
std::unique_ptr<Backend> make_backend() { return std::make_unique<WebKitGtkBackend>(); }

void set_engine_options() {
  // The page starts once and runs little script: JavaScriptCore's baseline
  // JIT reaches its first call soonest (its interpreter alone is slower on an
  // idle machine), while the optimising tiers would add compiler threads, code
  // and memory to the web process for script that never runs hot. The web
  // process takes the option from the environment it is started with;
  // programs the launcher starts (the game, the opener) never see it. A JIT
  // option the caller set is left as it is.
  if (std::getenv("JSC_useJIT") == nullptr && std::getenv("JSC_useDFGJIT") == nullptr)
    platform::set_own_variable("JSC_useDFGJIT", "false");
}

void schedule_on_main(void (*run)()) {
  // An idle source rather than g_main_context_invoke, which would run at once
  // when called on the main thread and so break the order.
  GSource* source = g_idle_source_new();
  // At default priority, calls run in the order they were made, after the high-priority ready
  // callback.
  g_source_set_priority(source, G_PRIORITY_DEFAULT);
  g_source_set_callback(
      source,
      [](gpointer data) -> gboolean {
        reinterpret_cast<void (*)()>(data)();
        return G_SOURCE_REMOVE;
      },
      reinterpret_cast<gpointer>(run), nullptr);
  g_source_attach(source, g_main_context_default());
  // The main context holds its own reference, so the source lives until it runs once and is
  // removed.
  g_source_unref(source);
}

}  // namespace launcher::shell
