#pragma once
#include <string>
#include <string_view>

namespace launcher::core {

// Where commands send events for the page ("download-progress"); the shell
// delivers them to every listener, in order, without blocking the sender.
class EventSink {
 public:
  virtual ~EventSink() = default;
  virtual void emit(std::string_view event, std::string payload_json) = 0;
};

}  // namespace launcher::core
