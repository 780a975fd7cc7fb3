// The demo's game runtime: started by the launcher with the client file's
// address, it shows what arrived. The session token itself is never shown.
#include <gtk/gtk.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// Finds the first &-separated pair whose name is key and returns its percent-decoded value, or an
// empty string if no pair matches; for query "a=1&language=en+GB" and key "language" it returns
// "en GB".
std::string query_value(const std::string& query, const std::string& key) {
  std::size_t pos = 0;
  // The loop runs while pos <= size so that an empty pair after a trailing '&' is still checked;
  // after the last pair pos passes size.
  while (pos <= query.size()) {
    std::size_t end = query.find('&', pos);
    if (end == std::string::npos) end = query.size();
    std::string pair = query.substr(pos, end - pos);
    if (pair.rfind(key + "=", 0) == 0) {
      char* decoded = g_uri_unescape_string(pair.substr(key.size() + 1).c_str(), nullptr);
      std::string value = decoded ? decoded : "";
      g_free(decoded);
      for (char& c : value)
        if (c == '+') c = ' ';
      return value;
    }
    pos = end + 1;
  }
  return {};
}

}  // namespace

int main(int argc, char** argv) {
  std::string address = argc > 1 ? argv[1] : "";
  std::string query, file = address;
  if (auto q = address.find('?'); q != std::string::npos) {
    query = address.substr(q + 1);
    file = address.substr(0, q);
  }
  // A file URI becomes a local path; any other address is shown as given.
  char* path = g_filename_from_uri(file.c_str(), nullptr, nullptr);
  std::string client = path ? path : file;
  g_free(path);
  std::string language = query_value(query, "language");
  // Only whether the token is present is kept, so its value is never printed.
  bool token = !query_value(query, "token").empty();

  std::string text = "Tarq Velmora (demo game)\n\nClient file: " + client +
                     "\nLanguage: " + (language.empty() ? "(none)" : language) +
                     "\nSession token: " + (token ? "received" : "missing");
  std::printf("%s\n", text.c_str());
  std::fflush(stdout);
  // If DEMO_GAME_NO_WINDOW is non-empty, the program exits with 0 when a token arrived and 1
  // otherwise, before gtk_init, so no display is needed.
  if (const char* quit = std::getenv("DEMO_GAME_NO_WINDOW"); quit && *quit) return token ? 0 : 1;

  gtk_init(&argc, &argv);
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "Tarq Velmora (demo game)");
  gtk_window_set_default_size(GTK_WINDOW(window), 560, 240);
  GtkWidget* label = gtk_label_new(text.c_str());
  gtk_label_set_selectable(GTK_LABEL(label), TRUE);
  gtk_container_add(GTK_CONTAINER(window), label);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
