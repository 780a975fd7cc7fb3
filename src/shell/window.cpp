/*
 * Builds one GTK window around a WebKit view, serves the page's files from a custom scheme, and
 * carries calls in both directions. Page calls arrive through the script message handler named
 * "launcher", go to App::handle_message with a WebReply, and that reply answers later through the
 * main queue. Native callbacks pass through deliver, which batches them into outbox_ for one idle
 * flush that evaluates them in the page. outbox_ and flush_scheduled_ are used on the main thread
 * only. Policy, permission, new-view and download handlers keep the view on the page's own origin.
 */
#include "shell/window.hpp"

#include <atomic>
#include <cstdio>
#include <random>

#include "shell/bridge_script.hpp"
#include "shell/main_queue.hpp"
#include "shell/probe.hpp"

namespace launcher::shell {
namespace {

// Reads eight 32-bit words and writes each word's eight nibbles lowest first, giving 64 hex
// characters. For example, the word 0x1234abcd becomes "dcba4321".
std::string random_token() {
  std::random_device device;  // the kernel's random source
  static constexpr char hex[] = "0123456789abcdef";
  std::string out;
  for (int i = 0; i < 8; ++i) {
    std::uint32_t word = device();
    for (int k = 0; k < 8; ++k) out += hex[(word >> (k * 4)) & 15];
  }
  return out;
}

// Puts the window's token in place of the placeholder in the bridge script, so the injected script
// carries the same token that token() returns.
std::string bridge_source(const std::string& token) {
  std::string source(bridge_script);
  static constexpr std::string_view placeholder = "__LAUNCHER_BRIDGE_TOKEN__";
  source.replace(source.find(placeholder), placeholder.size(), token);
  return source;
}

// Answers one page call through WebKit's reply object, on the main thread.
class WebReply final : public core::ReplyChannel {
 public:
  WebReply(WebKitScriptMessageReply* reply, JSCContext* context)
      : state_(std::make_shared<State>(reply, context)) {}
  // Moving state_ into an empty task means that, if no send is still queued, the references are
  // dropped when that task runs on the main thread.
  ~WebReply() override {
    // The last reference must drop on the main thread, where WebKit lives.
    post_to_main([state = std::move(state_)] {});
  }
  // The first character marks the outcome: resolve("{}") sends "R{}" and reject sends "E{}". The
  // page tells the two apart by that character.
  void resolve(std::string json) override { send('R', std::move(json)); }
  void reject(std::string json) override { send('E', std::move(json)); }

 private:
  struct State {
    // Holds its own references to the reply and the context, so both stay alive until the posted
    // answer has run, even after WebKit's callback returns.
    State(WebKitScriptMessageReply* r, JSCContext* c)
        : reply(webkit_script_message_reply_ref(r)), context(JSC_CONTEXT(g_object_ref(c))) {}
    ~State() {
      webkit_script_message_reply_unref(reply);
      g_object_unref(context);
    }
    WebKitScriptMessageReply* reply;
    JSCContext* context;
    // Atomic, because resolve or reject may be called from a worker thread while another thread
    // answers.
    std::atomic<bool> answered{false};
  };
  void send(char tag, std::string json) {
    // Only the first resolve or reject is sent. Every later call returns here and is ignored.
    if (state_->answered.exchange(true)) return;
    std::string text;
    text.reserve(json.size() + 1);
    text += tag;
    text += json;
    // The JS value is built and returned inside the posted task, so the JSC context is touched
    // only on the main thread.
    post_to_main([state = state_, text = std::move(text)] {
      JSCValue* value = jsc_value_new_string(state->context, text.c_str());
      webkit_script_message_reply_return_value(state->reply, value);
      g_object_unref(value);
    });
  }
  std::shared_ptr<State> state_;
};

void deny_permission(WebKitWebView*, WebKitPermissionRequest* request, gpointer) {
  webkit_permission_request_deny(request);
}

// Returning null means no new web view is created for the page's requests to open one.
GtkWidget* refuse_new_view(WebKitWebView*, WebKitNavigationAction*, gpointer) { return nullptr; }

void cancel_download(WebKitWebContext*, WebKitDownload* download, gpointer) {
  webkit_download_cancel(download);
}

}  // namespace

// A plain prefix test is not enough. The origin followed by "evil" has rest[0] == 'e' and is
// refused. The bare origin, or the origin followed by "/", "?" or "#", is accepted.
bool is_internal_address(std::string_view uri) {
  if (!uri.starts_with(page_origin)) return false;
  auto rest = uri.substr(page_origin.size());
  return rest.empty() || rest[0] == '/' || rest[0] == '?' || rest[0] == '#';
}

WebWindow::WebWindow(App& app, const AppContext& context)
    : app_(app), label_(context.window.label), pages_(context.pages), token_(random_token()) {
  const auto& cfg = context.window;

  // web_view_folders decides the storage. With folders, site data and cache persist in them.
  // Without folders, the data lives only in memory for this run.
  WebKitWebsiteDataManager* data = nullptr;
  if (auto folders = web_view_folders()) {
    data = webkit_website_data_manager_new("base-data-directory", folders->data.c_str(),
                                           "base-cache-directory", folders->cache.c_str(),
                                           nullptr);
  } else {
    data = webkit_website_data_manager_new_ephemeral();
  }
  web_context_ = webkit_web_context_new_with_website_data_manager(data);
  g_object_unref(data);
  webkit_web_context_set_cache_model(web_context_, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  // The scheme is registered here, before the view exists, so the first load already reaches
  // on_scheme_request. Marking it secure and CORS-enabled lets the page treat its own origin like
  // a secure web origin.
  std::string scheme(page_scheme);
  webkit_web_context_register_uri_scheme(web_context_, scheme.c_str(), on_scheme_request, this,
                                         nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(web_context_);
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
  g_signal_connect(web_context_, "download-started", G_CALLBACK(cancel_download), nullptr);

  // The handler name and the signal's "::launcher" detail must match, or page messages never reach
  // on_message.
  content_ = webkit_user_content_manager_new();
  webkit_user_content_manager_register_script_message_handler_with_reply(content_, "launcher",
                                                                         nullptr);
  g_signal_connect(content_, "script-message-with-reply-received::launcher",
                   G_CALLBACK(on_message), this);
  // Added at document start, so the bridge object exists before any of the page's own scripts run.
  add_user_script(bridge_source(token_), false);

  // Developer tools and script-opened windows are off. Console output goes to stdout only when
  // probe_build is true.
  WebKitSettings* settings = webkit_settings_new_with_settings(
      "enable-developer-extras", FALSE, "javascript-can-open-windows-automatically", FALSE,
      "enable-write-console-messages-to-stdout", probe_build ? TRUE : FALSE,
      nullptr);
  view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context_,
                                       "user-content-manager", content_, "settings", settings,
                                       nullptr));
  g_object_unref(settings);
  g_signal_connect(view_, "decide-policy", G_CALLBACK(on_decide_policy), this);
  g_signal_connect(view_, "create", G_CALLBACK(refuse_new_view), nullptr);
  g_signal_connect(view_, "permission-request", G_CALLBACK(deny_permission), nullptr);

  window_ = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  std::string title(cfg.title);
  gtk_window_set_title(window_, title.c_str());
  gtk_window_set_default_size(window_, static_cast<int>(cfg.width), static_cast<int>(cfg.height));
  GdkGeometry geometry{};
  geometry.min_width = static_cast<int>(cfg.min_width);
  geometry.min_height = static_cast<int>(cfg.min_height);
  gtk_window_set_geometry_hints(window_, nullptr, &geometry, GDK_HINT_MIN_SIZE);
  gtk_window_set_resizable(window_, cfg.resizable);
  gtk_window_set_decorated(window_, cfg.decorations);
  gtk_window_set_deletable(window_, cfg.closable);
  if (cfg.center) gtk_window_set_position(window_, GTK_WIN_POS_CENTER);
  // The buffer is read as RGBA, 8 bits per channel, icon_size pixels square. Each row is icon_size
  // * 4 bytes.
  GdkPixbuf* icon = gdk_pixbuf_new_from_data(context.icon.data(), GDK_COLORSPACE_RGB, TRUE, 8,
                                             config::icon_size, config::icon_size,
                                             config::icon_size * 4, nullptr, nullptr);
  gtk_window_set_icon(window_, icon);
  g_object_unref(icon);
  gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
  // The last window closing ends the event loop, and with it the process.
  g_signal_connect(window_, "destroy", G_CALLBACK(gtk_main_quit), nullptr);

  // The default page loads as the origin followed by "/". Any other page is appended after the
  // slash, so "a.html" gives the origin followed by "/a.html".
  std::string url = std::string(page_origin) + "/";
  if (cfg.url != "index.html") url += cfg.url;
  webkit_web_view_load_uri(view_, url.c_str());
  // The probe is installed before the window is shown, and also when it stays hidden.
  install_probe(*this);
  if (cfg.visible) gtk_widget_show_all(GTK_WIDGET(window_));
}

WebWindow::~WebWindow() = default;  // the process ends with the window

// Before anything has loaded, WebKit has no URI, and this returns false.
bool WebWindow::shows_internal_origin() const {
  const char* uri = webkit_web_view_get_uri(view_);
  return uri && is_internal_address(uri);
}

void WebWindow::add_user_script(std::string_view source, bool at_document_end) {
  std::string allowed = std::string(page_origin) + "/*";
  const char* allow_list[] = {allowed.c_str(), nullptr};
  std::string text(source);
  WebKitUserScript* script = webkit_user_script_new(
      text.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
      at_document_end ? WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_END
                      : WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START,
      allow_list, nullptr);
  webkit_user_content_manager_add_script(content_, script);
  webkit_user_script_unref(script);
}

// Each call appends "[id,payload],". deliver(7, "{}") adds "[7,{}],". The flag keeps one idle
// source at a time, however many calls are queued before it runs.
void WebWindow::deliver(std::uint64_t callback_id, std::string payload_json) {
  outbox_ += '[';
  outbox_ += std::to_string(callback_id);
  outbox_ += ',';
  outbox_ += payload_json;
  outbox_ += "],";
  if (flush_scheduled_) return;
  flush_scheduled_ = true;
  g_idle_add_full(G_PRIORITY_DEFAULT, flush, this, nullptr);
}

gboolean WebWindow::flush(gpointer data) {
  auto* self = static_cast<WebWindow*>(data);
  // The flag is cleared first, so a deliver made while this flush runs schedules a fresh flush
  // rather than being lost.
  self->flush_scheduled_ = false;
  std::string batch;
  batch.swap(self->outbox_);
  // Queued callbacks are dropped if the view has left the internal origin, so they never reach a
  // foreign page.
  if (batch.empty() || !self->shows_internal_origin()) return G_SOURCE_REMOVE;
  // "[7,{}],[8,1]," becomes "[7,{}],[8,1]" and runs as __run([[7,{}],[8,1]]). The && guard skips
  // the call if the bridge is absent.
  batch.pop_back();  // the last ','
  std::string script = "window.__LAUNCHER_BRIDGE__&&window.__LAUNCHER_BRIDGE__.__run([" + batch + "]);";
  webkit_web_view_evaluate_javascript(self->view_, script.data(),
                                      static_cast<gssize>(script.size()), nullptr, nullptr,
                                      nullptr, nullptr, nullptr);
  return G_SOURCE_REMOVE;
}

void WebWindow::on_scheme_request(WebKitURISchemeRequest* request, gpointer data) {
  auto* self = static_cast<WebWindow*>(data);
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  const char* path = webkit_uri_scheme_request_get_path(request);
  // The result starts as not found. A request for any other host gets this error without pages_
  // being consulted.
  std::expected<PageFile, std::string> file =
      std::unexpected("asset not found: " + std::string(path ? path : ""));
  // Only the one internal host is served.
  if (uri && is_internal_address(uri)) file = self->pages_->get(path ? path : "");
  if (!file) {
    GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, file.error().c_str());
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  // The page bytes move to a heap string that the GBytes owns. Its free function deletes the
  // string when the last GBytes reference drops, so no copy is made.
  auto* owned = new std::string(std::move(file->bytes));
  GBytes* bytes = g_bytes_new_with_free_func(owned->data(), owned->size(),
                                             [](gpointer p) { delete static_cast<std::string*>(p); },
                                             owned);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* response =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(bytes)));
  std::string type(file->content_type);
  // The content type is given twice, once on the response and once as a header, next to the
  // optional Content-Security-Policy header.
  webkit_uri_scheme_response_set_status(response, 200, "OK");
  webkit_uri_scheme_response_set_content_type(response, type.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", type.c_str());
  if (file->csp) soup_message_headers_append(headers, "Content-Security-Policy", file->csp->c_str());
  webkit_uri_scheme_response_set_http_headers(response, headers);  // takes the headers
  webkit_uri_scheme_request_finish_with_response(request, response);
  // These local references are dropped only after finish, which has taken what it needs.
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

gboolean WebWindow::on_message(WebKitUserContentManager*, JSCValue* value,
                               WebKitScriptMessageReply* reply, gpointer data) {
  auto* self = static_cast<WebWindow*>(data);
  // The channel is made before the type check, so even a malformed message gets an answer: a
  // rejection.
  auto channel = std::make_unique<WebReply>(reply, jsc_value_get_context(value));
  if (!jsc_value_is_string(value)) {
    channel->reject(quoted("invalid bridge message"));
    return TRUE;
  }
  char* text = jsc_value_to_string(value);
  std::string body(text ? text : "");
  g_free(text);
  // Ownership of the channel passes to the app. It may answer at once or later from another
  // thread. Returning TRUE tells WebKit that a reply is coming.
  self->app_.handle_message(*self, std::move(body), std::move(channel));
  return TRUE;
}

gboolean WebWindow::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                     WebKitPolicyDecisionType type, gpointer) {
  // New-window requests are refused outright.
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

}  // namespace launcher::shell
