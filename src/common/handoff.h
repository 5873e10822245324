#pragma once
// A hand-off of one value: the sender waits until the receiver has taken it.

#include <condition_variable>
#include <mutex>
#include <optional>
#include <utility>

namespace heftscan {

template <class T>
class Handoff {
 public:
  // Hands `value` over and returns once receive() has taken it.
  void send(T value) {
    std::unique_lock lock(mu_);
    value_ = std::move(value);
    cv_.notify_all();
    cv_.wait(lock, [&] { return taken_; });
  }

  // Waits for the value, takes it and lets the sender go on.
  T receive() {
    std::unique_lock lock(mu_);
    cv_.wait(lock, [&] { return value_.has_value(); });
    T v = std::move(*value_);
    taken_ = true;
    cv_.notify_all();
    return v;
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::optional<T> value_;
  bool taken_ = false;
};

}  // namespace heftscan
