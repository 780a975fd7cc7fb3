#pragma once
// An event sink for tests: keeps every event, in order.
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/context.hpp"
#include "core/events.hpp"
#include "support/test_context.hpp"
#include "support/wait.hpp"

namespace launcher::testing {

struct RecordedEvent {
  std::string name;
  std::string payload;
};

class EventRecorder : public core::EventSink {
 public:
  void emit(std::string_view event, std::string payload_json) override {
    {
      std::lock_guard lock(mutex_);
      events_.push_back({std::string(event), std::move(payload_json)});
    }
    arrived_.notify_all();
  }
  // Waits until at least `count` events are in; false only when a hang
  // reached the deadline.
  bool wait_for(std::size_t count) const {
    std::unique_lock lock(mutex_);
    return arrived_.wait_for(lock, hang_deadline, [&] { return events_.size() >= count; });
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
  mutable std::mutex mutex_;  // guards events_
  mutable std::condition_variable arrived_;
  std::vector<RecordedEvent> events_;
};

// A test Context whose events land in a fresh recorder.
inline std::pair<core::Context, std::shared_ptr<EventRecorder>> recording_context() {
  auto recorder = std::make_shared<EventRecorder>();
  return {test_context(recorder), recorder};
}

}  // namespace launcher::testing
