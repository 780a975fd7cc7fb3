#pragma once
// The desktop web-view application shell, engine-neutral: the builder the
// launcher configures, and the running application with its bridge, events,
// resources and facilities over one Backend (backend.hpp).
#include <atomic>
#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "config/app_config.hpp"
#include "config/permissions.hpp"
#include "core/command_error.hpp"
#include "core/events.hpp"
#include "core/invocation.hpp"
#include "core/json_value.hpp"
#include "core/json_writer.hpp"
#include "shell/acl.hpp"
#include "shell/backend.hpp"
#include "shell/page_files.hpp"

namespace launcher::shell {

class App;

// What the start-up hands the shell from the environment.
struct ShellEnvironment {
  std::optional<WebViewFolders> web_view_folders;  // none: an ephemeral web view
};

// Everything the shell needs from the launcher's configuration, built once;
// the configuration's values are read where they stand, never copied.
struct ShellConfig {
  const config::WindowConfig& window;
  const config::PackageInfo& package;
  std::span<const std::uint8_t, 4096> icon;
  std::shared_ptr<const PageFiles> pages;
  std::span<const config::CommandGrant> permissions;  // sorted by key, as the check reads them
  ShellEnvironment environment;
};

// Builds the configuration; throws std::runtime_error when built-in data is invalid.
ShellConfig build_shell_config(ShellEnvironment environment = {});

// Sends ordered messages to a page channel; usable from any thread.
class ChannelSender {
 public:
  ChannelSender() = default;
  ChannelSender(App* app, std::uint64_t callback_id) : app_(app), id_(callback_id) {}
  explicit operator bool() const { return app_ != nullptr; }
  void send(std::string message_json);

 private:
  App* app_ = nullptr;
  std::uint64_t id_ = 0;
  std::shared_ptr<std::atomic<std::uint64_t>> next_ = std::make_shared<std::atomic<std::uint64_t>>(0);
};

// One call of a shell command ("plugin:..."), answered exactly once.
struct ShellCall {
  App& app;
  std::string key;
  core::JsonValue args;
  std::unique_ptr<core::ReplyChannel> reply;

  void resolve(std::string json) { reply->resolve(std::move(json)); }
  void reject(std::string_view text);
  // Argument readers: on failure they reject the call and return nothing.
  const core::JsonValue* required(std::string_view name);
  std::optional<std::string> string_arg(std::string_view name);
  std::optional<std::uint64_t> u64_arg(std::string_view name);
  // An optional number; nothing when absent or null, rejects on a wrong type.
  std::expected<std::optional<std::uint64_t>, bool> optional_u64(std::string_view name);
  std::optional<ChannelSender> channel_arg(std::string_view name);
};

using ShellCommand = std::function<void(ShellCall&)>;

// One shell command: its name inside its facility, and its body.
struct ShellCommandRow {
  std::string name;
  ShellCommand body;
};

// A named group of shell commands ("plugin:" + name + "|" + command).
struct Facility {
  std::string name;
  std::vector<ShellCommandRow> commands;
};

// Objects the page holds by resource id (for example a found update); main thread only.
class Resources {
 public:
  std::uint32_t add(std::shared_ptr<void> object);
  std::shared_ptr<void> get(std::uint32_t rid) const;
  bool close(std::uint32_t rid);

 private:
  std::map<std::uint32_t, std::shared_ptr<void>> objects_;
  std::uint32_t next_ = 1;
};

std::string invalid_resource_text(std::uint64_t rid);

// The page's event listeners; main thread only.
class EventHub {
 public:
  explicit EventHub(App& app) : app_(app) {}
  std::uint64_t listen(std::string event, std::uint64_t handler);
  void unlisten(std::string_view event, std::uint64_t event_id);
  void emit(std::string_view event, std::string_view payload_json);

 private:
  struct Listener {
    std::string event;
    std::uint64_t id, handler;
  };
  App& app_;
  std::vector<Listener> listeners_;
  std::uint64_t next_ = 1;
};

bool valid_event_name(std::string_view name);

using SetupHook = std::function<core::CommandResult<void>(App&)>;
// The launcher's commands: answers the call and returns true, or returns false,
// leaving it untouched, for a name it does not have.
using CommandHandler = std::function<bool(core::Invocation&)>;

// Lives on the main thread; other threads reach it only through post_to_main,
// the event sink and channel senders.
class App {
 public:
  App(ShellConfig config, std::unique_ptr<Backend> backend, CommandHandler handler);
  App(const App&) = delete;
  App& operator=(const App&) = delete;
  ~App();

  const ShellConfig& config() const { return config_; }
  // Where commands send events for the page; usable from any thread.
  std::shared_ptr<core::EventSink> event_sink() const { return events_sink_; }
  EventHub& events() { return events_; }
  Resources& resources() { return resources_; }
  Backend& backend() { return *backend_; }
  // The label of the one window.
  std::string_view window_label() const { return config_.window.label; }

  core::CommandResult<void> register_facility(Facility facility);

  // Main thread: hand a payload to a page callback. Calls are flushed to the
  // page in order, batched.
  void deliver(std::uint64_t callback_id, std::string payload_json);

  // The shell's part of the ready event: the window, then the page files.
  core::CommandResult<void> create_windows();
  // Page calls are held until the set-up hook has returned.
  void open_for_commands();

  void handle_message(std::string body, std::unique_ptr<core::ReplyChannel> reply);

 private:
  void route(Route route, std::string key, core::JsonValue args, std::unique_ptr<core::ReplyChannel> reply);
  void flush();

  ShellConfig config_;
  std::unique_ptr<Backend> backend_;
  CommandHandler handler_;
  std::shared_ptr<core::EventSink> events_sink_;
  EventHub events_;
  Resources resources_;
  std::map<std::string, ShellCommand, std::less<>> commands_;  // by full key
  std::vector<std::string> facilities_;
  std::string token_;  // known to the bridge script of the top frame only
  bool window_ = false;
  bool open_ = false;
  struct Held {
    std::string body;
    std::unique_ptr<core::ReplyChannel> reply;
  };
  std::vector<Held> held_;
  core::JsonWriter outbox_;  // an open array while calls wait for the flush
  bool flush_scheduled_ = false;
};

class Builder {
 public:
  Builder& setup(SetupHook hook);
  Builder& invoke_handler(CommandHandler handler);
  // Builds the application on the build's backend and runs its event loop on
  // this (the main) thread. Returns when the last window has closed, or with
  // the failure's description.
  core::CommandResult<void> run(ShellConfig config);

 private:
  SetupHook setup_;
  CommandHandler handler_;
};

std::string not_provided_text(std::string_view key);

}  // namespace launcher::shell
