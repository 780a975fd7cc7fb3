// The shell's built-in command groups that the page may use: events, resources,
// and the read-only window, web-view and application queries. The facts come
// from the backend; the answers' shapes are the same on every engine.
#include "shell/shell_commands.hpp"

#include <cstdlib>

#include "core/json_writer.hpp"

namespace launcher::shell {
namespace {

using core::JsonWriter;

// Writes {"width":w,"height":h}; write_point below writes {"x":x,"y":y} the same way.
void write_size(JsonWriter& out, PixelSize s) {
  out.begin_object().key("width").i64(s.width).key("height").i64(s.height).end_object();
}

void write_point(JsonWriter& out, PixelPoint p) {
  out.begin_object().key("x").i64(p.x).key("y").i64(p.y).end_object();
}

// An absent monitor is written as JSON null. Otherwise the work area nests its own size and
// position under "workArea", and scaleFactor is written as an integer.
void write_monitor(JsonWriter& out, const std::optional<MonitorInfo>& m) {
  if (!m) {
    out.null();
    return;
  }
  out.begin_object().key("name").maybe_string(m->name);
  write_size(out.key("size"), m->size);
  write_point(out.key("position"), m->position);
  out.key("workArea").begin_object();
  write_size(out.key("size"), m->work_size);
  write_point(out.key("position"), m->work_position);
  out.end_object();
  out.key("scaleFactor").i64(m->scale).end_object();
}

// Runs one writer function over one value, so a command can answer with write_size, write_point or
// write_monitor in a single expression.
template <class Write, class T>
std::string json_of(Write write, const T& value) {
  JsonWriter out;
  write(out, value);
  return out.take();
}

// Window commands name their window by label; only the one window exists.
Backend* target_window(ShellCall& call) {
  // Only a string label that differs from this window's own label is refused. A missing or
  // non-string label, or arguments that are not an object, select the one window. Callers simply
  // return on null because the call has already been rejected.
  const core::JsonValue* label = call.args.kind == core::JsonKind::Object ? call.args.find("label") : nullptr;
  if (label && label->is_string() && label->text != call.app.window_label()) {
    call.reject("window not found");
    return nullptr;
  }
  return &call.app.backend();
}

using Query = void (*)(JsonWriter&, const WindowFacts&);

// One row per read-only window command: its name and the function that writes the answer from a
// WindowFacts snapshot.
struct WindowQuery {
  const char* name;
  Query query;
};

// One instantiation per WindowState flag, so every is_* row shares this body and answers true or
// false.
template <WindowState state>
void write_state(JsonWriter& out, const WindowFacts& f) {
  out.boolean(f.state(state));
}

const WindowQuery window_queries[] = {
    {"title", [](JsonWriter& out, const WindowFacts& f) { out.string(f.title); }},
    {"inner_size", [](JsonWriter& out, const WindowFacts& f) { write_size(out, f.inner_size); }},
    {"outer_size", [](JsonWriter& out, const WindowFacts& f) { write_size(out, f.outer_size); }},
    {"inner_position", [](JsonWriter& out, const WindowFacts& f) { write_point(out, f.inner_position); }},
    {"outer_position", [](JsonWriter& out, const WindowFacts& f) { write_point(out, f.outer_position); }},
    {"scale_factor", [](JsonWriter& out, const WindowFacts& f) { out.i64(f.scale_factor); }},
    {"is_maximized", write_state<WindowState::maximized>},
    {"is_minimized", write_state<WindowState::minimized>},
    {"is_fullscreen", write_state<WindowState::fullscreen>},
    {"is_focused", write_state<WindowState::focused>},
    {"is_decorated", write_state<WindowState::decorated>},
    {"is_resizable", write_state<WindowState::resizable>},
    {"is_maximizable", write_state<WindowState::maximizable>},
    {"is_minimizable", write_state<WindowState::minimizable>},
    {"is_closable", write_state<WindowState::closable>},
    {"is_visible", write_state<WindowState::visible>},
    {"is_enabled", write_state<WindowState::enabled>},
    {"is_always_on_top", write_state<WindowState::always_on_top>},
    {"theme", [](JsonWriter& out, const WindowFacts& f) { out.maybe_string(f.theme); }},
    {"get_all_windows",
     [](JsonWriter& out, const WindowFacts&) { out.begin_array().string("main").end_array(); }},
    {"current_monitor", [](JsonWriter& out, const WindowFacts& f) { write_monitor(out, f.current_monitor); }},
    {"primary_monitor", [](JsonWriter& out, const WindowFacts& f) { write_monitor(out, f.primary_monitor); }},
    {"available_monitors",
     [](JsonWriter& out, const WindowFacts& f) {
       // Each monitor is written the same way as current_monitor, and a list with no monitors
       // gives [].
       out.begin_array();
       for (const auto& m : f.monitors) write_monitor(out, m);
       out.end_array();
     }},
    {"cursor_position", [](JsonWriter& out, const WindowFacts& f) { write_point(out, f.cursor_position); }},
};

Facility events() {
  // emit and emit_to share this handler and tell themselves apart only by how the command key
  // ends.
  auto emit = [](ShellCall& call) {
    auto event = call.string_arg("event");
    if (!event) return;
    if (!valid_event_name(*event)) return call.reject("invalid event name");
    const core::JsonValue* payload = call.args.find("payload");
    // The payload is written out again with its keys in the order they were read, and a missing
    // payload is sent as null.
    std::string text = payload ? JsonWriter().value(*payload, core::JsonKeyOrder::as_read).take() : "null";
    if (call.key.ends_with("emit_to")) {
      // A label, or {kind, label}; anything that names another window reaches no one.
      const core::JsonValue* target = call.args.find("target");
      const core::JsonValue* label =
          target && target->kind == core::JsonKind::Object ? target->find("label") : target;
      // A target of "other" or {"label":"other"} resolves null without emitting. A target naming
      // this window, a non-string label or no target at all emits normally.
      if (label && label->is_string() && label->text != call.app.window_label()) return call.resolve("null");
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
              // The answer is the listener id from events().listen, the number unlisten later
              // takes as eventId.
              call.resolve(JsonWriter().u64(call.app.events().listen(std::move(*event), *handler)).take());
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
              // Ids above UINT32_MAX are refused before the narrowing cast, so 4294967296 cannot
              // wrap to resource 0. An id the table does not close is refused with the same text.
              if (*rid > UINT32_MAX || !call.app.resources().close(static_cast<std::uint32_t>(*rid)))
                return call.reject(invalid_resource_text(*rid));
              call.resolve("null");
            }}}};
}

// Window queries, and the title bar's maximize toggle.
Facility window() {
  Facility f{"window", {}};
  for (const auto& q : window_queries) {
    // The query's function pointer is captured by value, and the facts are read fresh from the
    // backend on every call.
    f.commands.push_back({q.name, [query = q.query](ShellCall& call) {
                            Backend* b = target_window(call);
                            if (!b) return;
                            JsonWriter out;
                            query(out, b->window_facts());
                            call.resolve(out.take());
                          }});
  }
  f.commands.push_back({"monitor_from_point", [](ShellCall& call) {
                          Backend* b = target_window(call);
                          if (!b) return;
                          auto x = call.required("x");
                          if (!x) return;
                          auto y = call.required("y");
                          if (!y) return;
                          // A coordinate that is present but not a JSON number is taken as 0. A
                          // number is read from its text with strtod, so "12.5" gives 12.5.
                          double px =
                              x->kind == core::JsonKind::Number ? std::strtod(x->text.c_str(), nullptr) : 0;
                          double py =
                              y->kind == core::JsonKind::Number ? std::strtod(y->text.c_str(), nullptr) : 0;
                          call.resolve(json_of(write_monitor, b->monitor_from_point(px, py)));
                        }});
  // Unlike the queries above, this command changes the window, but it still goes through the label
  // check.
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
            [](ShellCall& call) {
              // The answer is fixed: one web view labelled "main" inside window "main".
              call.resolve(JsonWriter()
                               .begin_array()
                               .begin_object()
                               .key("label")
                               .string("main")
                               .key("windowLabel")
                               .string("main")
                               .end_object()
                               .end_array()
                               .take());
            }},
           {"webview_size",
            [](ShellCall& call) {
              // The two web-view queries take no label and read the backend's facts directly.
              call.resolve(json_of(write_size, call.app.backend().window_facts().webview_size));
            }},
           {"webview_position", [](ShellCall& call) {
              call.resolve(json_of(write_point, call.app.backend().window_facts().webview_position));
            }}}};
}

Facility application(const ShellConfig& context) {
  // text builds a handler that answers with a fixed JSON string. It keeps only a view, so the
  // ShellConfig strings it views must outlive the facility.
  auto text = [](std::string_view value) {
    return [value](ShellCall& call) { call.resolve(core::json_quoted(value)); };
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

// Builds the five groups in a fixed order: event, resources, window, webview, app.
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
