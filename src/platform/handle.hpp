#pragma once
// One owner for every C handle (file descriptors, CURL*, zip_t*, GObjects,
// Windows HANDLEs): the handle type, how to release it, and the value that
// means "none". Move-only; releases exactly once.
#include <utility>

namespace launcher::platform {

template <typename T, auto Release, T Invalid = T{}>
class Handle {
 public:
  Handle() = default;
  explicit Handle(T value) noexcept : value_(value) {}
  Handle(Handle&& other) noexcept : value_(std::exchange(other.value_, Invalid)) {}
  Handle& operator=(Handle&& other) noexcept {
    if (this != &other) reset(std::exchange(other.value_, Invalid));
    return *this;
  }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  ~Handle() { reset(); }

  T get() const noexcept { return value_; }
  explicit operator bool() const noexcept { return value_ != Invalid; }

  // Gives the handle up without releasing it.
  [[nodiscard]] T release() noexcept { return std::exchange(value_, Invalid); }

  void reset(T value = Invalid) noexcept {
    T old = std::exchange(value_, value);
    if (old != Invalid) Release(old);
  }

 private:
  T value_ = Invalid;
};

}  // namespace launcher::platform
