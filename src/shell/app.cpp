/*
 * Runs the launcher's web-view shell. A page message enters through the backend's handler and
 * waits until open_for_commands. It is then parsed, checked against the permission grants, and
 * routed either to the launcher's CommandHandler or to a registered facility's ShellCommand. Call
 * answers, channel messages and events all pass through App::deliver, which batches them into one
 * JSON array per main-queue turn and runs it in the page through the injected bridge. Other
 * threads reach App only through post_to_main, as ShellEvents and ChannelSender do. Builder::run
 * sets the start-up order: backend init, App creation, then in the ready callback the window, the
 * setup hook and, only after both succeed, opening for commands.
 */
#include "shell/app.hpp"

#include <array>
#include <exception>
#include <random>
#include <stdexcept>

#include "config/default_icon.hpp"
#include "core/arguments.hpp"
#include "core/ascii.hpp"
#include "core/hex.hpp"
#include "core/json_writer.hpp"
#include "shell/acl.hpp"
#include "shell/bridge_script.hpp"
#include "shell/main_queue.hpp"
#include "shell/shell_commands.hpp"

namespace launcher::shell {
namespace {

// Events from commands reach the page through the main thread, in order; the
// sender only queues.
class ShellEvents final : public core::EventSink {
 public:
  explicit ShellEvents(App* app) : app_(app) {}
  void emit(std::string_view event, std::string payload_json) override {
    // The event name is copied into a std::string because the caller's view may be gone when the
    // main thread runs the work; app_ is a raw pointer to the App that Builder::run creates and
    // never deletes.
    post_to_main([app = app_, event = std::string(event), payload = std::move(payload_json)] {
      app->events().emit(event, payload);
    });
  }

 private:
  App* app_;
};

// Each of the 32 bytes takes the low 8 bits of one std::random_device draw, and the bytes are
// written out as lowercase hex. handle_message compares the page's token against this value.
std::string random_token() {
  std::random_device device;  // the kernel's random source
  std::array<std::uint8_t, 32> bytes;
  for (auto& b : bytes) b = static_cast<std::uint8_t>(device());
  return core::to_lower_hex(bytes);
}

// Replaces only the first occurrence of placeholder, which must be present: find would give npos,
// and std::string::replace then throws std::out_of_range.
void fill_in(std::string& source, std::string_view placeholder, std::string_view text) {
  source.replace(source.find(placeholder), placeholder.size(), text);
}

// Copies the embedded bridge script and fills in the backend's post expression and this run's
// token; create_windows hands the result to the backend as WindowSpec::bridge_script.
std::string bridge_source(const std::string& token, std::string_view post_expression) {
  std::string source(bridge_script);
  fill_in(source, "__LAUNCHER_BRIDGE_POST__", post_expression);
  fill_in(source, "__LAUNCHER_BRIDGE_TOKEN__", token);
  return source;
}

}  // namespace

// For key "plugin:a|b" the text is "Command plugin:a|b is not available in this launcher shell.";
// route sends it when no facility registered the key.
std::string not_provided_text(std::string_view key) {
  std::string text = "Command ";
  text.append(key).append(" is not available in this launcher shell.");
  return text;
}

// For rid 5 the text is "resource id 5 is invalid".
std::string invalid_resource_text(std::uint64_t rid) {
  return "resource id " + std::to_string(rid) + " is invalid";
}

ShellConfig build_shell_config(ShellEnvironment environment) {
  ShellConfig shell{config::main_window,
                    config::package_info,
                    config::default_window_icon(),
                    std::make_shared<const PageFiles>(launcher_page(), config::csp_directives),
                    config::allowed_commands(),
                    std::move(environment)};
  // Both checks throw std::runtime_error before any ShellConfig is returned, so a page set without
  // /index.html or a window without a label never reaches a backend.
  if (!shell.pages->find("/index.html")) throw std::runtime_error("the embedded page has no index.html");
  if (shell.window.label.empty()) throw std::runtime_error("the main window has no label");
  return shell;
}

// --- channels, calls, resources, events ---

void ChannelSender::send(std::string message_json) {
  // A default-constructed sender has no App and drops every message silently.
  if (!app_) return;
  // next_ is shared by every copy of this sender, so indices count 0, 1, 2, … per channel across
  // copies and threads.
  std::uint64_t index = next_->fetch_add(1);
  // For index 0 the payload is {"index":0,"message":<message_json>}, with message_json inserted as
  // raw JSON, not quoted.
  std::string payload = core::JsonWriter()
                            .begin_object()
                            .key("index")
                            .u64(index)
                            .key("message")
                            .json(message_json)
                            .end_object()
                            .take();
  // deliver must run on the main thread, so the send only queues it there.
  post_to_main([app = app_, id = id_, payload = std::move(payload)]() mutable {
    app->deliver(id, std::move(payload));
  });
}

// The text is sent as a JSON string, so the page receives a string as the rejection value.
void ShellCall::reject(std::string_view text) { reply->reject(core::json_quoted(text)); }

const core::JsonValue* ShellCall::required(std::string_view name) {
  // The command name given to read_argument is what follows the first '|': "plugin:window|title"
  // gives "title". A key without '|' gives npos + 1, which wraps to 0, and so the whole key.
  auto v = core::read_argument(key.substr(key.find('|') + 1), args, name, [](const core::JsonValue& value) {
    return core::CommandResult<const core::JsonValue*>(&value);
  });
  // The call is already rejected here, so callers must only return on nullptr and not answer
  // again.
  if (!v) {
    reject(v.error().message);
    return nullptr;
  }
  return *v;
}

std::optional<std::string> ShellCall::string_arg(std::string_view name) {
  const core::JsonValue* v = required(name);
  if (!v) return std::nullopt;
  // A present value that is not a string, such as 5 or {}, is rejected with the invalid-type text.
  if (v->kind != core::JsonKind::String) {
    reject(core::invalid_args_text(key.substr(key.find('|') + 1), name, "invalid type, expected a string"));
    return std::nullopt;
  }
  return v->text;
}

std::optional<std::uint64_t> ShellCall::u64_arg(std::string_view name) {
  const core::JsonValue* v = required(name);
  if (!v) return std::nullopt;
  // A non-number, or a number for which as_u64 gives nothing, leaves n empty.
  auto n = v->kind == core::JsonKind::Number ? v->as_u64() : std::nullopt;
  // The empty n is still returned after the rejection, so the caller only has to return on
  // nullopt.
  if (!n)
    reject(core::invalid_args_text(key.substr(key.find('|') + 1), name,
                                   "invalid type, expected an unsigned integer"));
  return n;
}

std::expected<std::optional<std::uint64_t>, bool> ShellCall::optional_u64(std::string_view name) {
  // Args that are not an object, an absent name and an explicit null all count as not given: the
  // result is an engaged expected holding an empty optional.
  const core::JsonValue* v = args.kind == core::JsonKind::Object ? args.find(name) : nullptr;
  if (!v || v->kind == core::JsonKind::Null) return std::optional<std::uint64_t>{};
  auto n = v->kind == core::JsonKind::Number ? v->as_u64() : std::nullopt;
  if (!n) {
    reject(core::invalid_args_text(key.substr(key.find('|') + 1), name,
                                   "invalid type, expected an unsigned integer"));
    // The false carries nothing beyond the failure. The call is already rejected, so the caller
    // checks has_value() first and stops.
    return std::unexpected(false);
  }
  return n;
}

std::optional<ChannelSender> ShellCall::channel_arg(std::string_view name) {
  const core::JsonValue* v = required(name);
  if (!v) return std::nullopt;
  static constexpr std::string_view prefix = "__CHANNEL__:";
  std::optional<std::uint64_t> id;
  // Accepts only the prefix followed by at most 15 characters: "__CHANNEL__:42" gives id 42.
  // Fifteen decimal digits stay below 2^53 and well inside uint64_t.
  if (v->kind == core::JsonKind::String && v->text.starts_with(prefix) &&
      v->text.size() <= prefix.size() + 15)
    id = core::parse_decimal(std::string_view(v->text).substr(prefix.size()));
  if (!id) {
    reject(core::invalid_args_text(key.substr(key.find('|') + 1), name, "invalid channel"));
    return std::nullopt;
  }
  // The sender refers to the App, not to this call, so it may outlive the call and be used from
  // worker threads. Each sender built here starts its own index counter at 0.
  return ChannelSender(&app, *id);
}

std::uint32_t Resources::add(std::shared_ptr<void> object) {
  // Ids start at 1 and rise by one on each add; closing an id never moves the counter back.
  std::uint32_t rid = next_++;
  objects_.emplace(rid, std::move(object));
  return rid;
}

std::shared_ptr<void> Resources::get(std::uint32_t rid) const {
  auto it = objects_.find(rid);
  // An unknown or already closed id yields nullptr.
  return it == objects_.end() ? nullptr : it->second;
}

// Returns true only when the id was present, so closing the same id twice returns false the second
// time.
bool Resources::close(std::uint32_t rid) { return objects_.erase(rid) > 0; }

bool valid_event_name(std::string_view name) {
  // Allowed characters are ASCII letters and digits plus '-', '/', ':' and '_'. "window:resized"
  // passes, while "" and "a b" fail.
  if (name.empty()) return false;
  for (char c : name)
    if (!(core::is_ascii_alnum(c) || c == '-' || c == '/' || c == ':' || c == '_')) return false;
  return true;
}

std::uint64_t EventHub::listen(std::string event, std::uint64_t handler) {
  // One counter serves every event name, starting at 1. Listening twice with the same handler adds
  // two listeners with two ids.
  std::uint64_t id = next_++;
  listeners_.push_back({std::move(event), id, handler});
  return id;
}

void EventHub::unlisten(std::string_view event, std::uint64_t event_id) {
  // Removes only a listener whose event and id both match; an unknown pair changes nothing.
  std::erase_if(listeners_, [&](const Listener& l) { return l.event == event && l.id == event_id; });
}

void EventHub::emit(std::string_view event, std::string_view payload_json) {
  // Listeners receive the event in the order they were added, each through its own deliver call as
  // {"event":…,"id":<listener id>,"payload":<payload_json>}. An event with no listener is dropped.
  for (const auto& l : listeners_) {
    if (l.event != event) continue;
    app_.deliver(l.handler, core::JsonWriter()
                                .begin_object()
                                .key("event")
                                .string(event)
                                .key("id")
                                .u64(l.id)
                                .key("payload")
                                .json(payload_json)
                                .end_object()
                                .take());
  }
}

// --- the application ---

App::App(ShellConfig config, std::unique_ptr<Backend> backend, CommandHandler handler)
    : config_(std::move(config)),
      backend_(std::move(backend)),
      handler_(std::move(handler)),
      events_sink_(std::make_shared<ShellEvents>(this)),
      events_(*this),
      token_(random_token()) {
  // Each built-in facility is registered here. The result is discarded, so a facility whose name
  // repeats an earlier one adds no commands.
  for (auto& facility : builtin_facilities(config_)) (void)register_facility(std::move(facility));
}

App::~App() = default;

core::CommandResult<void> App::register_facility(Facility facility) {
  // A linear scan over the registered names; a repeated name fails before any of its commands are
  // added.
  for (const auto& name : facilities_)
    if (name == facility.name) return core::fail("plugin " + name + " is already registered");
  for (auto& row : facility.commands)
    commands_["plugin:" + facility.name + "|" + row.name] = std::move(row.body);
  facilities_.push_back(std::move(facility.name));
  return {};
}

void App::deliver(std::uint64_t callback_id, std::string payload_json) {
  // Without a created window nothing can reach a page, so the payload is dropped.
  if (!window_) return;
  // One array of [callback, payload] pairs for the flush to hand over.
  if (outbox_.empty()) outbox_.begin_array();
  // Each delivery adds one [callback_id, payload] pair; deliveries to ids 7 and 9 before a flush
  // form the one batch [[7,p1],[9,p2]].
  outbox_.begin_array().u64(callback_id).json(payload_json).end_array();
  // Only the first delivery of a batch posts a flush. Later ones join the open array, in the order
  // they arrive on the main thread.
  if (flush_scheduled_) return;
  flush_scheduled_ = true;
  post_to_main([this] { flush(); });
}

void App::flush() {
  // Cleared first, so a delivery made after this point starts a new array and schedules its own
  // flush.
  flush_scheduled_ = false;
  if (outbox_.empty()) return;
  // Closes the outer array that the first deliver opened and takes the batch text.
  std::string batch = outbox_.end_array().take();
  // If the top frame no longer shows the internal origin, the batch is discarded instead of run in
  // another page.
  if (!backend_->shows_internal_origin()) return;
  // The guard turns the script into a no-op while the page has no bridge object.
  backend_->evaluate("window.__LAUNCHER_BRIDGE__&&window.__LAUNCHER_BRIDGE__.__run(" + batch + ");");
}

core::CommandResult<void> App::create_windows() {
  // With window.create off, start-up succeeds without a window; window_ stays false, so deliver
  // drops every payload.
  if (!config_.window.create) return {};
  WindowSpec spec{config_.window, config_.icon, config_.pages, config_.environment.web_view_folders,
                  bridge_source(token_, backend_->bridge_post_expression())};
  // Every page message, from any frame, returns through handle_message. The captured this stays
  // valid because the App lives for the whole process.
  backend_->create_window(spec, [this](std::string body, std::unique_ptr<core::ReplyChannel> reply) {
    handle_message(std::move(body), std::move(reply));
  });
  // Set only once the window exists, so deliver begins batching from here on.
  window_ = true;
  return {};
}

void App::open_for_commands() {
  open_ = true;
  // held_ is moved out after open_ is set, so each held call is handled in arrival order without
  // being held again.
  auto held = std::move(held_);
  for (auto& h : held) handle_message(std::move(h.body), std::move(h.reply));
}

void App::handle_message(std::string body, std::unique_ptr<core::ReplyChannel> reply) {
  // Messages that arrive before the setup hook has returned wait here together with their reply
  // channels.
  if (!open_) {
    held_.push_back({std::move(body), std::move(reply)});
    return;
  }
  auto parsed = core::parse_json(body);
  const core::JsonValue* cmd = parsed ? parsed->find("cmd") : nullptr;
  const core::JsonValue* token = parsed ? parsed->find("token") : nullptr;
  // Unparsable text, a missing cmd and a non-string cmd all get the same rejection.
  if (!cmd || !cmd->is_string()) {
    reply->reject(core::json_quoted("invalid bridge message"));
    return;
  }
  // The token is only in the bridge injected into the internal origin's top
  // frame, and never reaches the page's own code; with the top frame's
  // address it tells the main frame of that origin from any other frame.
  Caller caller{window_label(),
                token && token->is_string() && token->text == token_ && backend_->shows_internal_origin()};
  // check_command decides from the key, the caller and the grants whether the call may run and
  // which route it takes; a refusal is sent back as its text.
  auto verdict = check_command(cmd->text, caller, config_.permissions);
  if (!verdict.allowed) {
    reply->reject(core::json_quoted(verdict.refusal));
    return;
  }
  core::JsonValue args;
  args.kind = core::JsonKind::Object;
  // Missing or non-object args become an empty object, so the argument readers always see an
  // object.
  if (const core::JsonValue* a = parsed->find("args"); a && a->kind == core::JsonKind::Object) args = *a;
  route(verdict.route, cmd->text, std::move(args), std::move(reply));
}

void App::route(Route route, std::string key, core::JsonValue args,
                std::unique_ptr<core::ReplyChannel> reply) {
  if (route == Route::app_command) {
    core::Invocation invocation{key, std::move(args), std::move(reply)};
    // A missing handler, or one that returns false, leaves the call to be answered here with the
    // not-found text.
    if (!handler_ || !handler_(invocation))
      invocation.reply->reject(core::json_quoted(core::command_not_found_text(key)));
    return;
  }
  // Shell commands are looked up by their full key, as register_facility stored them.
  auto it = commands_.find(key);
  if (it == commands_.end()) {
    reply->reject(core::json_quoted(not_provided_text(key)));
    return;
  }
  ShellCall call{*this, std::move(key), std::move(args), std::move(reply)};
  // The main thread's edge for a shell command: a body that throws still
  // answers its call.
  try {
    it->second(call);
  } catch (const std::exception& e) {
    // Only std::exception is caught. The rejection is sent only while the call still holds its
    // reply.
    if (call.reply) call.reject(std::string("The launcher could not start this command: ") + e.what());
  }
}

// --- the builder ---

Builder& Builder::setup(SetupHook hook) {
  // Stored for run; a later call replaces the earlier hook.
  setup_ = std::move(hook);
  return *this;
}

Builder& Builder::invoke_handler(CommandHandler handler) {
  // Stored for run, which moves it into the App; a later call replaces it.
  handler_ = std::move(handler);
  return *this;
}

core::CommandResult<void> Builder::run(ShellConfig config) {
  auto backend = make_backend();
  // An init failure is returned unchanged, before any App exists.
  if (auto ready = backend->init(); !ready) return ready;
  // The reference is taken before the unique_ptr moves into the App, which then owns the backend.
  Backend& loop = *backend;

  // Lives as long as the process: workers may still hold its event sink.
  auto* app = new App(std::move(config), std::move(backend), std::move(handler_));
  // Filled inside the ready callback and read only after the loop has returned.
  std::string failure;

  // The ready event: the window, its page files, then the set-up hook, all
  // before the loop handles any page call.
  loop.run([&] {
    // The window comes first; the setup hook runs only if the window succeeded. Either failure
    // ends up in failure.
    if (auto made = app->create_windows(); !made) {
      failure = std::move(made.error().message);
    } else if (setup_) {
      if (auto done = setup_(*app); !done)
        failure = "error encountered during setup hook: " + done.error().message;
    }
    if (!failure.empty()) {
      // On failure the loop stops before open_for_commands, so queued page calls are never routed.
      loop.quit();
      return;
    }
    // Reached only when the window and the hook both succeeded; the held page calls run now.
    app->open_for_commands();
  });
  // The loop has returned by now, either through quit or after the last window closed.
  if (!failure.empty()) return core::fail(std::move(failure));
  return {};
}

}  // namespace launcher::shell
