#pragma once
// SHA-256 on a thread of its own, so a download hashes while it receives and
// writes. Bytes travel in a few fixed blocks, which bounds the memory
// whatever the file size.
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace launcher::core {

class BackgroundSha256 {
 public:
  using Block = std::vector<char>;
  static constexpr std::size_t block_size = 1 << 20;
  static constexpr std::size_t max_blocks = 4;

  BackgroundSha256();
  ~BackgroundSha256();
  BackgroundSha256(const BackgroundSha256&) = delete;
  BackgroundSha256& operator=(const BackgroundSha256&) = delete;

  // An empty block with room for block_size bytes; waits while every block
  // is queued or being hashed.
  Block take_block();
  // Queues the block's bytes for hashing, after those submitted before.
  void submit(Block block);
  // The digest of everything submitted, as 64 lowercase hexadecimal digits;
  // empty if the backend failed. Call once.
  std::string finish_hex();

 private:
  void run();

  std::mutex mutex_;  // guards queued_, free_, blocks_made_, closing_ and broken_
  std::condition_variable changed_;
  std::deque<Block> queued_;
  std::vector<Block> free_;
  std::size_t blocks_made_ = 0;
  bool closing_ = false;
  bool broken_ = false;  // the worker failed: blocks are no longer hashed
  std::string result_;   // written by the worker before it ends
  std::thread worker_;
};

}  // namespace launcher::core
