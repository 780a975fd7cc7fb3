#pragma once
// One call of a launcher command as the shell hands it over, and the shape of
// a row of the command table that answers it.
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "core/json_value.hpp"

namespace launcher::core {

struct Context;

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

// Where a command's body runs: on the main thread before the dispatcher
// returns, or on the task runtime.
enum class CommandKind { sync, task };

// Reads the call's arguments, does the work and answers the call exactly once.
// A body holds the subsystem state it works on, bound when the table is composed.
using CommandBody = std::function<void(const Context& context, Invocation& call)>;

struct CommandRow {
  std::string_view name;
  CommandKind kind;
  CommandBody body;
};

// The answer to a name no launcher command has.
std::string command_not_found_text(std::string_view name);

}  // namespace launcher::core
