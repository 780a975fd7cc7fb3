#pragma once
// The Context: built once by the start-up and handed to every command body.
// It says where events go, where the launcher's files live, which servers the
// commands talk to, which proxies they go through, which runtime runs the
// tasks and where bare program names are looked up: shared services only. The
// state a subsystem keeps between calls is bound to its command rows instead.
// Tests build their own, pointing at their local servers.
#include <chrono>
#include <memory>
#include <string>
#include <string_view>

#include "core/data_directory.hpp"
#include "core/events.hpp"
#include "core/http_client.hpp"
#include "platform/fault_plan.hpp"
#include "platform/process.hpp"

namespace launcher::core {

class TaskRuntime;

// The servers and pages the commands reach.
struct Endpoints {
  std::string account_server;                         // base address of every account exchange
  std::chrono::milliseconds account_timeout{20'000};  // one account exchange
  std::string account_page;
  std::string community_invite;
  std::string verification_invite;
};

struct Context {
  std::shared_ptr<EventSink> events;  // none: events are dropped
  DataDirectory data_directory;
  Endpoints endpoints;
  HttpProxySettings proxies;
  platform::ProgramLookup programs;
  // Runs the task commands; owned by whoever built the Context and outlives it.
  TaskRuntime* runtime = nullptr;
  // The fault walk's plan for the operations run for this Context; none
  // elsewhere (and in builds without the walk's platform layer it does nothing).
  std::shared_ptr<platform::FaultPlan> faults;

  // Sends one event to the page; a missing or failing sink is ignored.
  void emit(std::string_view event, std::string payload_json) const;
};

}  // namespace launcher::core
