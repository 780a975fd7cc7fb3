/*
 * Each channel handed out forwards resolve and reject into one shared block guarded by a mutex.
 * wait blocks on that block's condition variable until an outcome is present.
 */
#include "support/reply_recorder.hpp"

namespace launcher::testing {

namespace {
class Channel : public core::ReplyChannel {
 public:
  explicit Channel(std::function<void(bool, std::string)> sink) : sink_(std::move(sink)) {}
  void resolve(std::string json) override { sink_(true, std::move(json)); }
  void reject(std::string json) override { sink_(false, std::move(json)); }

 private:
  std::function<void(bool, std::string)> sink_;
};
}  // namespace

std::unique_ptr<core::ReplyChannel> ReplyRecorder::channel() {
  // Copying the shared_ptr into the lambda keeps the block alive even if the recorder is destroyed
  // before the channel.
  auto shared = shared_;
  return std::make_unique<Channel>([shared](bool ok, std::string json) {
    std::lock_guard lock(shared->mutex);
    ++shared->answers;
    // Only the first answer is kept; later ones just raise the count, so a test can spot a second
    // reply through answers().
    if (!shared->outcome) shared->outcome = Outcome{ok, std::move(json)};
    shared->cv.notify_all();
  });
}

std::optional<Outcome> ReplyRecorder::wait(std::chrono::milliseconds timeout) {
  std::unique_lock lock(shared_->mutex);
  // The predicate guards against spurious wakeups and returns at once if the outcome has already
  // arrived.
  shared_->cv.wait_for(lock, timeout, [&] { return shared_->outcome.has_value(); });
  return shared_->outcome;
}

std::optional<Outcome> ReplyRecorder::peek() {
  std::lock_guard lock(shared_->mutex);
  return shared_->outcome;
}

int ReplyRecorder::answers() const {
  std::lock_guard lock(shared_->mutex);
  return shared_->answers;
}

}  // namespace launcher::testing
