// The shell's built-in command groups that the page may use: events, resources,
// and the read-only window, web-view and application queries. The facts come
// from the backend; the answers' shapes are the same on every engine.
#include <cstdlib>

#include "shell/app.hpp"

namespace launcher::shell {
namespace {

std::string size_json(PixelSize s) {
  return "{\"width\":" + std::to_string(s.width) + ",\"height\":" + std::to_string(s.height) + "}";
}

std::string point_json(PixelPoint p) {
  return "{\"x\":" + std::to_string(p.x) + ",\"y\":" + std::to_string(p.y) + "}";
}

std::string bool_json(bool b) { return b ? "true" : "false"; }

std::string monitor_json(const std::optional<MonitorInfo>& m) {
  if (!m) return "null";
  std::string out = "{\"name\":";
  if (m->name)
    core::json_write_string(out, *m->name);
  else
    out += "null";
  out += ",\"size\":" + size_json(m->size);
  out += ",\"position\":" + point_json(m->position);
  out += ",\"workArea\":{\"size\":" + size_json(m->work_size) +
         ",\"position\":" + point_json(m->work_position) + "}";
  out += ",\"scaleFactor\":" + std::to_string(m->scale) + "}";
  return out;
}

// Window commands name their window by label; only the one window exists.
Backend* target_window(ShellCall& call) {
  const core::JsonValue* label =
      call.args.kind == core::JsonKind::Object ? call.args.find("label") : nullptr;
  if (label && label->is_string() && label->text != call.app.window_label()) {
    call.reject("window not found");
    return nullptr;
  }
  return &call.app.backend();
}

using Query = std::string (*)(const WindowFacts&);

struct WindowQuery {
  const char* name;
  Query query;
};

template <WindowState state>
std::string state_json(const WindowFacts& f) {
  return bool_json(f.state(state));
}

const WindowQuery window_queries[] = {
    {"title", [](const WindowFacts& f) { return quoted(f.title); }},
    {"inner_size", [](const WindowFacts& f) { return size_json(f.inner_size); }},
    {"outer_size", [](const WindowFacts& f) { return size_json(f.outer_size); }},
    {"inner_position", [](const WindowFacts& f) { return point_json(f.inner_position); }},
    {"outer_position", [](const WindowFacts& f) { return point_json(f.outer_position); }},
    {"scale_factor", [](const WindowFacts& f) { return std::to_string(f.scale_factor); }},
    {"is_maximized", state_json<WindowState::maximized>},
    {"is_minimized", state_json<WindowState::minimized>},
    {"is_fullscreen", state_json<WindowState::fullscreen>},
    {"is_focused", state_json<WindowState::focused>},
    {"is_decorated", state_json<WindowState::decorated>},
    {"is_resizable", state_json<WindowState::resizable>},
    {"is_maximizable", state_json<WindowState::maximizable>},
    {"is_minimizable", state_json<WindowState::minimizable>},
    {"is_closable", state_json<WindowState::closable>},
    {"is_visible", state_json<WindowState::visible>},
    {"is_enabled", state_json<WindowState::enabled>},
    {"is_always_on_top", state_json<WindowState::always_on_top>},
    {"theme", [](const WindowFacts& f) {
       return f.theme ? quoted(*f.theme) : std::string("null");
     }},
    {"get_all_windows", [](const WindowFacts&) { return std::string("[\"main\"]"); }},
    {"current_monitor", [](const WindowFacts& f) { return monitor_json(f.current_monitor); }},
    {"primary_monitor", [](const WindowFacts& f) { return monitor_json(f.primary_monitor); }},
    {"available_monitors", [](const WindowFacts& f) {
       std::string out = "[";
       bool first = true;
       for (const auto& m : f.monitors) {
         if (!first) out += ',';
         first = false;
         out += monitor_json(m);
       }
       return out + "]";
     }},
    {"cursor_position", [](const WindowFacts& f) { return point_json(f.cursor_position); }},
};

Facility events() {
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
      if (label && label->is_string() && label->text != call.app.window_label())
        return call.resolve("null");
    }
    call.app.events().emit(*event, text);
    call.resolve("null");
  };
  return {"event",
          {{"listen",
            [](ShellCall& call) {
              auto event = call.string_arg("event");
              if (!event) return;
              if (!valid_event_name(*event)) return call.reject("invalid event name");
              auto handler = call.u64_arg("handler");
              if (!handler) return;
              call.resolve(std::to_string(call.app.events().listen(std::move(*event), *handler)));
            }},
           {"unlisten",
            [](ShellCall& call) {
              auto event = call.string_arg("event");
              if (!event) return;
              auto id = call.u64_arg("eventId");
              if (!id) return;
              call.app.events().unlisten(*event, *id);
              call.resolve("null");
            }},
           {"emit", emit},
           {"emit_to", emit}}};
}

Facility resources() {
  return {"resources",
          {{"close", [](ShellCall& call) {
              auto rid = call.u64_arg("rid");
              if (!rid) return;
              if (*rid > UINT32_MAX || !call.app.resources().close(static_cast<std::uint32_t>(*rid)))
                return call.reject(invalid_resource_text(*rid));
              call.resolve("null");
            }}}};
}

// Window queries, and the title bar's maximize toggle.
Facility window() {
  Facility f{"window", {}};
  for (const auto& q : window_queries) {
    f.commands.push_back({q.name, [query = q.query](ShellCall& call) {
                            if (Backend* b = target_window(call)) call.resolve(query(b->window_facts()));
                          }});
  }
  f.commands.push_back({"monitor_from_point", [](ShellCall& call) {
                          Backend* b = target_window(call);
                          if (!b) return;
                          auto x = call.required("x");
                          if (!x) return;
                          auto y = call.required("y");
                          if (!y) return;
                          double px = x->kind == core::JsonKind::Number ? std::strtod(x->text.c_str(), nullptr) : 0;
                          double py = y->kind == core::JsonKind::Number ? std::strtod(y->text.c_str(), nullptr) : 0;
                          call.resolve(monitor_json(b->monitor_from_point(px, py)));
                        }});
  f.commands.push_back({"internal_toggle_maximize", [](ShellCall& call) {
                          Backend* b = target_window(call);
                          if (!b) return;
                          b->toggle_maximize();
                          call.resolve("null");
                        }});
  return f;
}

// Web views: the window's one web view, labelled like the window.
Facility webview() {
  return {"webview",
          {{"get_all_webviews",
            [](ShellCall& call) { call.resolve("[{\"label\":\"main\",\"windowLabel\":\"main\"}]"); }},
           {"webview_size",
            [](ShellCall& call) { call.resolve(size_json(call.app.backend().window_facts().webview_size)); }},
           {"webview_position", [](ShellCall& call) {
              call.resolve(point_json(call.app.backend().window_facts().webview_position));
            }}}};
}

Facility application(const ShellConfig& context) {
  auto text = [](std::string_view value) {
    return [value](ShellCall& call) { call.resolve(quoted(value)); };
  };
  return {"app",
          {{"name", text(context.package.name)},
           {"version", text(context.package.version)},
           {"shell_version", text(config::version)},
           {"identifier", text(config::identifier)},
           {"bundle_type", [](ShellCall& call) { call.resolve("null"); }},
           {"supports_multiple_windows", [](ShellCall& call) { call.resolve("false"); }}}};
}

}  // namespace

std::vector<Facility> builtin_facilities(const ShellConfig& context) {
  std::vector<Facility> out;
  out.push_back(events());
  out.push_back(resources());
  out.push_back(window());
  out.push_back(webview());
  out.push_back(application(context));
  return out;
}

}  // namespace launcher::shell
