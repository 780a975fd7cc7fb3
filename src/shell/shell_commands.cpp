// The shell's built-in command groups that the page may use: events, resources,
// and the read-only window, web-view and application queries.
#include <gtk/gtk.h>

#include "shell/app.hpp"
#include "shell/window.hpp"

namespace launcher::shell {
namespace {

std::string size_json(double w, double h) {
  return "{\"width\":" + std::to_string(static_cast<long long>(w)) +
         ",\"height\":" + std::to_string(static_cast<long long>(h)) + "}";
}

std::string point_json(double x, double y) {
  return "{\"x\":" + std::to_string(static_cast<long long>(x)) +
         ",\"y\":" + std::to_string(static_cast<long long>(y)) + "}";
}

std::string bool_json(bool b) { return b ? "true" : "false"; }

// Window commands name their window by label; only the one window exists.
GtkWindow* target_window(ShellCall& call) {
  const core::JsonValue* label =
      call.args.kind == core::JsonKind::Object ? call.args.find("label") : nullptr;
  if (label && label->is_string() && label->text != call.window.label()) {
    call.reject("window not found");
    return nullptr;
  }
  return call.window.gtk();
}

int scale_of(GtkWindow* w) { return gtk_widget_get_scale_factor(GTK_WIDGET(w)); }

GdkWindowState state_of(GtkWindow* w) {
  GdkWindow* g = gtk_widget_get_window(GTK_WIDGET(w));
  return g ? gdk_window_get_state(g) : GdkWindowState{};
}

std::string monitor_json(GdkMonitor* m) {
  if (!m) return "null";
  GdkRectangle geo, work;
  gdk_monitor_get_geometry(m, &geo);
  gdk_monitor_get_workarea(m, &work);
  int scale = gdk_monitor_get_scale_factor(m);
  const char* model = gdk_monitor_get_model(m);
  std::string out = "{\"name\":";
  if (model)
    core::json_write_string(out, model);
  else
    out += "null";
  out += ",\"size\":" + size_json(geo.width * scale, geo.height * scale);
  out += ",\"position\":" + point_json(geo.x * scale, geo.y * scale);
  out += ",\"workArea\":{\"size\":" + size_json(work.width * scale, work.height * scale) +
         ",\"position\":" + point_json(work.x * scale, work.y * scale) + "}";
  out += ",\"scaleFactor\":" + std::to_string(scale) + "}";
  return out;
}

GdkMonitor* monitor_of(GtkWindow* w) {
  GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(w));
  GdkWindow* g = gtk_widget_get_window(GTK_WIDGET(w));
  if (g) return gdk_display_get_monitor_at_window(display, g);
  return gdk_display_get_n_monitors(display) > 0 ? gdk_display_get_monitor(display, 0) : nullptr;
}

using Query = std::string (*)(GtkWindow*);

struct WindowQuery {
  const char* name;
  Query query;
};

const WindowQuery window_queries[] = {
    {"title", [](GtkWindow* w) {
       std::string out;
       const char* t = gtk_window_get_title(w);
       core::json_write_string(out, t ? t : "");
       return out;
     }},
    {"inner_size", [](GtkWindow* w) {
       int width, height;
       gtk_window_get_size(w, &width, &height);
       return size_json(width * scale_of(w), height * scale_of(w));
     }},
    {"outer_size", [](GtkWindow* w) {
       GdkWindow* g = gtk_widget_get_window(GTK_WIDGET(w));
       GdkRectangle r{};
       if (g) gdk_window_get_frame_extents(g, &r);
       else gtk_window_get_size(w, &r.width, &r.height);
       return size_json(r.width * scale_of(w), r.height * scale_of(w));
     }},
    {"inner_position", [](GtkWindow* w) {
       GdkWindow* g = gtk_widget_get_window(GTK_WIDGET(w));
       int x = 0, y = 0;
       if (g) gdk_window_get_origin(g, &x, &y);
       return point_json(x * scale_of(w), y * scale_of(w));
     }},
    {"outer_position", [](GtkWindow* w) {
       GdkWindow* g = gtk_widget_get_window(GTK_WIDGET(w));
       GdkRectangle r{};
       if (g) gdk_window_get_frame_extents(g, &r);
       return point_json(r.x * scale_of(w), r.y * scale_of(w));
     }},
    {"scale_factor", [](GtkWindow* w) { return std::to_string(scale_of(w)); }},
    {"is_maximized", [](GtkWindow* w) { return bool_json(gtk_window_is_maximized(w)); }},
    {"is_minimized", [](GtkWindow* w) { return bool_json(state_of(w) & GDK_WINDOW_STATE_ICONIFIED); }},
    {"is_fullscreen", [](GtkWindow* w) { return bool_json(state_of(w) & GDK_WINDOW_STATE_FULLSCREEN); }},
    {"is_focused", [](GtkWindow* w) { return bool_json(gtk_window_is_active(w)); }},
    {"is_decorated", [](GtkWindow* w) { return bool_json(gtk_window_get_decorated(w)); }},
    {"is_resizable", [](GtkWindow* w) { return bool_json(gtk_window_get_resizable(w)); }},
    {"is_maximizable", [](GtkWindow* w) { return bool_json(gtk_window_get_resizable(w)); }},
    {"is_minimizable", [](GtkWindow*) { return bool_json(true); }},
    {"is_closable", [](GtkWindow* w) { return bool_json(gtk_window_get_deletable(w)); }},
    {"is_visible", [](GtkWindow* w) { return bool_json(gtk_widget_get_visible(GTK_WIDGET(w))); }},
    {"is_enabled", [](GtkWindow* w) { return bool_json(gtk_widget_get_sensitive(GTK_WIDGET(w))); }},
    {"is_always_on_top", [](GtkWindow* w) { return bool_json(state_of(w) & GDK_WINDOW_STATE_ABOVE); }},
    {"theme", [](GtkWindow*) {
       GtkSettings* s = gtk_settings_get_default();
       gboolean dark = FALSE;
       gchar* name = nullptr;
       if (!s) return std::string("null");
       g_object_get(s, "gtk-application-prefer-dark-theme", &dark, "gtk-theme-name", &name, nullptr);
       bool is_dark = dark || (name && g_strrstr(name, "dark")) || (name && g_strrstr(name, "Dark"));
       g_free(name);
       return std::string(is_dark ? "\"dark\"" : "\"light\"");
     }},
    {"get_all_windows", [](GtkWindow*) { return std::string("[\"main\"]"); }},
    {"current_monitor", [](GtkWindow* w) { return monitor_json(monitor_of(w)); }},
    {"primary_monitor", [](GtkWindow* w) {
       GdkDisplay* d = gtk_widget_get_display(GTK_WIDGET(w));
       GdkMonitor* m = gdk_display_get_primary_monitor(d);
       if (!m && gdk_display_get_n_monitors(d) > 0) m = gdk_display_get_monitor(d, 0);
       return monitor_json(m);
     }},
    {"available_monitors", [](GtkWindow* w) {
       GdkDisplay* d = gtk_widget_get_display(GTK_WIDGET(w));
       std::string out = "[";
       for (int i = 0; i < gdk_display_get_n_monitors(d); ++i) {
         if (i) out += ',';
         out += monitor_json(gdk_display_get_monitor(d, i));
       }
       return out + "]";
     }},
    {"cursor_position", [](GtkWindow* w) {
       GdkDisplay* d = gtk_widget_get_display(GTK_WIDGET(w));
       GdkSeat* seat = gdk_display_get_default_seat(d);
       int x = 0, y = 0;
       if (seat && gdk_seat_get_pointer(seat))
         gdk_device_get_position(gdk_seat_get_pointer(seat), nullptr, &x, &y);
       return point_json(x * scale_of(w), y * scale_of(w));
     }},
};

void add(std::map<std::string, ShellCommand, std::less<>>& table, std::string key, ShellCommand c) {
  table.emplace(std::move(key), std::move(c));
}

}  // namespace

void App::add_core_commands() {
  auto& t = commands_;

  // Events.
  add(t, "plugin:event|listen", [](ShellCall& call) {
    auto event = call.string_arg("event");
    if (!event) return;
    if (!valid_event_name(*event)) return call.reject("invalid event name");
    auto handler = call.u64_arg("handler");
    if (!handler) return;
    call.resolve(std::to_string(call.app.events().listen(std::move(*event), *handler)));
  });
  add(t, "plugin:event|unlisten", [](ShellCall& call) {
    auto event = call.string_arg("event");
    if (!event) return;
    auto id = call.u64_arg("eventId");
    if (!id) return;
    call.app.events().unlisten(*event, *id);
    call.resolve("null");
  });
  auto emit = [](ShellCall& call) {
    auto event = call.string_arg("event");
    if (!event) return;
    if (!valid_event_name(*event)) return call.reject("invalid event name");
    const core::JsonValue* payload = call.args.find("payload");
    std::string text = payload ? json_text(*payload) : "null";
    if (call.key.ends_with("emit_to")) {
      // A label, or {kind, label}; anything that names another window reaches no one.
      const core::JsonValue* target = call.args.find("target");
      const core::JsonValue* label = target && target->kind == core::JsonKind::Object
                                         ? target->find("label")
                                         : target;
      if (label && label->is_string() && label->text != call.window.label()) return call.resolve("null");
    }
    call.app.events().emit(*event, text);
    call.resolve("null");
  };
  add(t, "plugin:event|emit", emit);
  add(t, "plugin:event|emit_to", emit);

  // Resources.
  add(t, "plugin:resources|close", [](ShellCall& call) {
    auto rid = call.u64_arg("rid");
    if (!rid) return;
    if (*rid > UINT32_MAX || !call.app.resources().close(static_cast<std::uint32_t>(*rid)))
      return call.reject(invalid_resource_text(*rid));
    call.resolve("null");
  });

  // Window queries, and the title bar's maximize toggle.
  for (const auto& q : window_queries) {
    add(t, std::string("plugin:window|") + q.name, [query = q.query](ShellCall& call) {
      if (GtkWindow* w = target_window(call)) call.resolve(query(w));
    });
  }
  add(t, "plugin:window|monitor_from_point", [](ShellCall& call) {
    GtkWindow* w = target_window(call);
    if (!w) return;
    auto x = call.required("x");
    if (!x) return;
    auto y = call.required("y");
    if (!y) return;
    int scale = scale_of(w);
    double px = x->kind == core::JsonKind::Number ? std::strtod(x->text.c_str(), nullptr) : 0;
    double py = y->kind == core::JsonKind::Number ? std::strtod(y->text.c_str(), nullptr) : 0;
    GdkDisplay* d = gtk_widget_get_display(GTK_WIDGET(w));
    call.resolve(monitor_json(gdk_display_get_monitor_at_point(d, static_cast<int>(px / scale),
                                                               static_cast<int>(py / scale))));
  });
  add(t, "plugin:window|internal_toggle_maximize", [](ShellCall& call) {
    GtkWindow* w = target_window(call);
    if (!w) return;
    if (gtk_window_get_resizable(w)) {
      if (gtk_window_is_maximized(w))
        gtk_window_unmaximize(w);
      else
        gtk_window_maximize(w);
    }
    call.resolve("null");
  });

  // Web views: the window's one web view, labelled like the window.
  add(t, "plugin:webview|get_all_webviews", [](ShellCall& call) {
    call.resolve("[{\"label\":\"main\",\"windowLabel\":\"main\"}]");
  });
  add(t, "plugin:webview|webview_size", [](ShellCall& call) {
    GtkWidget* v = GTK_WIDGET(call.window.view());
    int s = gtk_widget_get_scale_factor(v);
    call.resolve(size_json(gtk_widget_get_allocated_width(v) * s, gtk_widget_get_allocated_height(v) * s));
  });
  add(t, "plugin:webview|webview_position", [](ShellCall& call) {
    GtkAllocation a;
    gtk_widget_get_allocation(GTK_WIDGET(call.window.view()), &a);
    int s = gtk_widget_get_scale_factor(GTK_WIDGET(call.window.view()));
    call.resolve(point_json(a.x < 0 ? 0 : a.x * s, a.y < 0 ? 0 : a.y * s));
  });

  // The application.
  auto text = [](std::string_view value) {
    return [value](ShellCall& call) { call.resolve(quoted(value)); };
  };
  add(t, "plugin:app|name", text(context_.package.name));
  add(t, "plugin:app|version", text(context_.package.version));
  add(t, "plugin:app|shell_version", text(config::version));
  add(t, "plugin:app|identifier", text(config::identifier));
  add(t, "plugin:app|bundle_type", [](ShellCall& call) { call.resolve("null"); });
  add(t, "plugin:app|supports_multiple_windows", [](ShellCall& call) { call.resolve("false"); });
}

}  // namespace launcher::shell
