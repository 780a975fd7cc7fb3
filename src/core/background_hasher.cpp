/*
 * Hashes with SHA-256 on a worker thread that the constructor starts. Callers take a block, fill
 * it and submit it. The worker hashes the queued blocks in order and moves each back to the free
 * list for reuse. finish_hex sets closing_, joins the worker and hands over the hex digest. The
 * mutex and condition variable coordinate both sides.
 */
#include "core/background_hasher.hpp"

#include <utility>

#include "core/digest.hpp"
#include "platform/thread.hpp"

namespace launcher::core {

BackgroundSha256::BackgroundSha256()
    : worker_([this] {
        platform::at_thread_edge([this] { run(); },
                                 [this](std::string_view) {
                                   // No digest (an empty one fails its check); nobody waits for a block.
                                   std::lock_guard lock(mutex_);
                                   broken_ = true;
                                   result_.clear();
                                   changed_.notify_all();
                                 });
      }) {}

BackgroundSha256::~BackgroundSha256() {
  // A still-running worker is closed and joined here; destroying a joinable std::thread would
  // terminate the program.
  if (worker_.joinable()) finish_hex();
}

BackgroundSha256::Block BackgroundSha256::take_block() {
  std::unique_lock lock(mutex_);
  // A new block is made only while fewer than max_blocks exist; once four exist, the fifth call
  // waits for one to come back.
  if (free_.empty() && blocks_made_ < max_blocks) {
    ++blocks_made_;
    Block block;
    block.reserve(block_size);
    return block;
  }
  changed_.wait(lock, [&] { return !free_.empty() || broken_; });
  // When woken by a failure with no free block, the caller still gets a fresh block so it can go
  // on; submit then discards it.
  if (free_.empty()) {
    Block block;
    block.reserve(block_size);
    return block;
  }
  Block block = std::move(free_.back());
  free_.pop_back();
  // clear() keeps the capacity, so a reused block still has its block_size bytes reserved.
  block.clear();
  return block;
}

void BackgroundSha256::submit(Block block) {
  std::lock_guard lock(mutex_);
  // After a worker failure, blocks are dropped instead of queued.
  if (broken_) return;
  queued_.push_back(std::move(block));
  changed_.notify_all();
}

void BackgroundSha256::run() {
  core::Sha256 hasher;
  std::unique_lock lock(mutex_);
  for (;;) {
    changed_.wait(lock, [&] { return !queued_.empty() || closing_; });
    // The loop ends only when closing_ is set and the queue is drained, so every block submitted
    // before finish_hex is hashed.
    if (queued_.empty()) break;
    Block block = std::move(queued_.front());
    queued_.pop_front();
    // The lock is released during hashing so producers can take and submit blocks meanwhile.
    lock.unlock();
    hasher.update(block.data(), block.size());
    lock.lock();
    free_.push_back(std::move(block));
    changed_.notify_all();
  }
  lock.unlock();
  // The worker writes result_ without the lock; finish_hex reads it only after join(), which
  // orders the write before the read.
  result_ = hasher.finish_hex();
}

std::string BackgroundSha256::finish_hex() {
  {
    std::lock_guard lock(mutex_);
    closing_ = true;
    changed_.notify_all();
  }
  if (worker_.joinable()) worker_.join();
  return std::move(result_);
}

}  // namespace launcher::core
