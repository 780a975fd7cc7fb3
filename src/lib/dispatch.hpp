#pragma once
#include <memory>
#include <string>
#include <string_view>

#include "lib/events.hpp"
#include "lib/json.hpp"
#include "lib/task_runtime.hpp"

namespace launcher::account {
class AuthState;
}

namespace launcher::core {

// Accepts exactly one outcome; the first answer wins and later ones are dropped.
class ReplyChannel {
 public:
  virtual ~ReplyChannel() = default;
  virtual void resolve(std::string json) = 0;
  virtual void reject(std::string json) = 0;
};

struct Invocation {
  std::string name;
  JsonValue args;  // an object keyed by camelCase names
  std::unique_ptr<ReplyChannel> reply;
};

// What the shell injects: the application handle, the managed state, the runtime.
struct DispatchContext {
  AppHandle app;
  account::AuthState* auth = nullptr;
  TaskRuntime* runtime = nullptr;
};

// Handles the thirteen launcher commands. Returns false, leaving the invocation
// untouched, for any other name; the caller then rejects it with
// command_not_found_text. Never blocks on a task.
bool dispatch_command(Invocation& invocation, const DispatchContext& context);

std::string command_not_found_text(std::string_view name);

}  // namespace launcher::core
