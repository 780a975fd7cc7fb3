#pragma once
// A reply channel for tests and drivers: records the one outcome and lets the
// caller wait for it.
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "core/invocation.hpp"

namespace launcher::testing {

struct Outcome {
  bool ok = false;
  std::string json;
};

class ReplyRecorder {
 public:
  // A channel that reports into this recorder; it may outlive the recorder's caller.
  std::unique_ptr<core::ReplyChannel> channel();

  // Waits for the answer; nullopt on time-out.
  std::optional<Outcome> wait(std::chrono::milliseconds timeout = std::chrono::seconds(60));
  std::optional<Outcome> peek();
  int answers() const;

 private:
  struct Shared {
    std::mutex mutex;
    std::condition_variable cv;
    std::optional<Outcome> outcome;
    int answers = 0;
  };
  std::shared_ptr<Shared> shared_ = std::make_shared<Shared>();
};

}  // namespace launcher::testing
