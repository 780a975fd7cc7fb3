#pragma once
// The Context: built once by the start-up and handed to every command body.
// It says where events go, where the launcher's files live, which servers the
// commands talk to, which proxies they go through, which runtime runs the
// tasks and where bare program names are looked up, and holds the state the
// subsystems keep between calls (the signed-in session, the running install).
// Tests build their own, pointing at their local servers.
#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <typeindex>

#include "lib/command_error.hpp"
#include "lib/events.hpp"
#include "lib/http_client.hpp"
#include "platform/process.hpp"

namespace launcher::core {

class TaskRuntime;

// Where the launcher keeps its files: Roaming AppData joined with the
// application identifier; the former identifier's folder lies beside it.
struct DataDirectory {
  std::string identifier;
  std::string legacy_identifier;

  // Only resolves the path; nothing is checked or created.
  CommandResult<std::filesystem::path> resolve() const;
};

// The servers and pages the commands reach.
struct Endpoints {
  std::string account_server;  // base address of every account exchange
  std::chrono::milliseconds account_timeout{20'000};  // one account exchange
  std::string account_page;
  std::string community_invite;
  std::string verification_invite;
};

// State a subsystem keeps between calls, by its type. The Context holds it
// without knowing the subsystems; a body asks for its own.
class ManagedState {
 public:
  template <class T>
  void manage(std::shared_ptr<T> state) {
    states_[std::type_index(typeid(T))] = std::move(state);
  }
  // Nothing when the start-up did not manage one.
  template <class T>
  T* get() const {
    auto it = states_.find(std::type_index(typeid(T)));
    return it == states_.end() ? nullptr : static_cast<T*>(it->second.get());
  }

 private:
  std::map<std::type_index, std::shared_ptr<void>> states_;
};

struct Context {
  std::shared_ptr<EventSink> events;  // none: events are dropped
  DataDirectory data_directory;
  Endpoints endpoints;
  HttpProxySettings proxies;
  platform::ProgramLookup programs;
  // Runs the task commands; owned by whoever built the Context and outlives it.
  TaskRuntime* runtime = nullptr;
  ManagedState state;

  // Sends one event to the page; a missing or failing sink is ignored.
  void emit(std::string_view event, std::string payload_json) const;
};

}  // namespace launcher::core
