// The start-up benchmark's baselines: a bare WebKitGTK window that loads a
// page from a custom scheme.
//
//   bare-webkit-window                  one heading whose script makes one bridge call at once
//   bare-webkit-window PAGE_DIR BRIDGE  the built page in PAGE_DIR, served from disk under the
//                                       launcher's origin, with the bridge script BRIDGE as a
//                                       stand-in that answers every command with null
//
// With LAUNCHER_FIRST_CALL_FILE set, the wall-clock time of the first call is
// written there (nanoseconds); with a page, the first call of a command that is
// not a shell plugin's, as the launcher notes its first command.
#include <gtk/gtk.h>
#include <time.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

constexpr char heading_page[] = R"(<!doctype html><html><head><meta charset="utf-8"><title>Bare</title></head>
<body><h1>Bare window</h1><script>
window.webkit.messageHandlers.bench.postMessage('first').then(() => {});
</script></body></html>)";

const char* page_dir = nullptr;  // null: the heading page
bool noted = false;

void note_first_call() {
  noted = true;
  const char* path = std::getenv("LAUNCHER_FIRST_CALL_FILE");
  if (!path) return;
  timespec now;
  clock_gettime(CLOCK_REALTIME, &now);
  std::string tmp = std::string(path) + ".part";
  if (FILE* f = std::fopen(tmp.c_str(), "w")) {
    std::fprintf(f, "%lld\n", static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec);
    std::fclose(f);
    std::rename(tmp.c_str(), path);
  }
}

const char* type_by_extension(const std::string& path) {
  static constexpr struct {
    const char* ext;
    const char* type;
  } types[] = {{".html", "text/html"},        {".js", "text/javascript"}, {".css", "text/css"},
               {".json", "application/json"}, {".svg", "image/svg+xml"},  {".png", "image/png"},
               {".webp", "image/webp"},       {".jpg", "image/jpeg"},     {".woff2", "font/woff2"},
               {".ico", "image/x-icon"}};
  for (auto& t : types)
    if (path.size() >= std::strlen(t.ext) && path.ends_with(t.ext)) return t.type;
  return "application/octet-stream";
}

void on_request(WebKitURISchemeRequest* request, gpointer) {
  if (!page_dir) {
    GInputStream* stream =
        g_memory_input_stream_new_from_data(heading_page, sizeof heading_page - 1, nullptr);
    webkit_uri_scheme_request_finish(request, stream, sizeof heading_page - 1, "text/html");
    g_object_unref(stream);
    return;
  }
  // The page's own fallback: any path that is no file is its index.html.
  std::string path = webkit_uri_scheme_request_get_path(request);
  if (path.empty() || path.ends_with('/')) path += "index.html";
  if (path.find("..") != std::string::npos) path = "/index.html";
  std::string file = std::string(page_dir) + path;
  gchar* bytes = nullptr;
  gsize size = 0;
  if (!g_file_get_contents(file.c_str(), &bytes, &size, nullptr)) {
    path = "/index.html";
    file = std::string(page_dir) + path;
    if (!g_file_get_contents(file.c_str(), &bytes, &size, nullptr)) {
      GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found");
      webkit_uri_scheme_request_finish_error(request, error);
      g_error_free(error);
      return;
    }
  }
  GInputStream* stream = g_memory_input_stream_new_from_data(bytes, static_cast<gssize>(size), g_free);
  webkit_uri_scheme_request_finish(request, stream, static_cast<gint64>(size), type_by_extension(path));
  g_object_unref(stream);
}

gboolean on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer) {
  if (!noted) {
    if (!page_dir) {
      note_first_call();
    } else {
      char* text = jsc_value_to_string(value);
      if (text && !std::strstr(text, "{\"cmd\":\"plugin:")) note_first_call();
      g_free(text);
    }
  }
  // The stand-in bridge reads "R" and a JSON text as an answer.
  JSCValue* answer = page_dir ? jsc_value_new_string(jsc_value_get_context(value), "Rnull")
                              : jsc_value_new_null(jsc_value_get_context(value));
  webkit_script_message_reply_return_value(reply, answer);
  g_object_unref(answer);
  return TRUE;
}

// The launcher's bridge script, posting to this window's handler.
std::string stand_in_bridge(const char* path) {
  gchar* text = nullptr;
  if (!g_file_get_contents(path, &text, nullptr, nullptr)) {
    std::fprintf(stderr, "cannot read %s\n", path);
    std::exit(1);
  }
  std::string source(text);
  g_free(text);
  auto fill = [&](std::string_view placeholder, std::string_view with) {
    if (auto at = source.find(placeholder); at != std::string::npos)
      source.replace(at, placeholder.size(), with);
  };
  fill("__LAUNCHER_BRIDGE_POST__",
       "(() => { const h = window.webkit.messageHandlers.bench; return h.postMessage.bind(h); })()");
  fill("__LAUNCHER_BRIDGE_TOKEN__", "bare");
  return source;
}

}  // namespace

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  if (argc != 1 && argc != 3) {
    std::fprintf(stderr, "usage: %s [PAGE_DIR BRIDGE_SCRIPT]\n", argv[0]);
    return 2;
  }
  const char* scheme = "bare";
  std::string bridge;
  if (argc == 3) {
    page_dir = argv[1];
    bridge = stand_in_bridge(argv[2]);
    scheme = "tarqvelmora";  // the page's own origin
  }
  WebKitWebContext* context = webkit_web_context_new();
  webkit_web_context_register_uri_scheme(context, scheme, on_request, nullptr, nullptr);
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  if (page_dir) {
    // As the launcher's origin is: a secure context that may fetch its own files.
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    webkit_security_manager_register_uri_scheme_as_secure(security, scheme);
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme);
    WebKitUserScript* script =
        webkit_user_script_new(bridge.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, script);
    webkit_user_script_unref(script);
  }
  webkit_user_content_manager_register_script_message_handler_with_reply(content, "bench", nullptr);
  g_signal_connect(content, "script-message-with-reply-received::bench", G_CALLBACK(on_message), nullptr);
  GtkWidget* view = GTK_WIDGET(
      g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", content, nullptr));
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 1180, 720);
  gtk_window_set_position(GTK_WINDOW(window), GTK_WIN_POS_CENTER);
  gtk_container_add(GTK_CONTAINER(window), view);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), (std::string(scheme) + "://localhost/").c_str());
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
