#pragma once
// An event sink for tests: keeps every event, in order.
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "lib/context.hpp"
#include "lib/events.hpp"
#include "support/test_context.hpp"

namespace launcher::testing {

struct RecordedEvent {
  std::string name;
  std::string payload;
};

class EventRecorder : public core::EventSink {
 public:
  void emit(std::string_view event, std::string payload_json) override {
    std::lock_guard lock(mutex_);
    events_.push_back({std::string(event), std::move(payload_json)});
  }
  std::vector<RecordedEvent> events() const {
    std::lock_guard lock(mutex_);
    return events_;
  }
  std::vector<std::string> payloads() const {
    std::vector<std::string> out;
    for (auto& e : events()) out.push_back(e.payload);
    return out;
  }
  void clear() {
    std::lock_guard lock(mutex_);
    events_.clear();
  }

 private:
  mutable std::mutex mutex_;
  std::vector<RecordedEvent> events_;
};

// A test Context whose events land in a fresh recorder.
inline std::pair<core::Context, std::shared_ptr<EventRecorder>> recording_context() {
  auto recorder = std::make_shared<EventRecorder>();
  return {test_context(recorder), recorder};
}

}  // namespace launcher::testing
