#pragma once
// A flag raised at most once and never lowered. Testing it never waits;
// waiters elsewhere (the progress queue) subscribe to be woken when it rises.

#include <atomic>
#include <functional>
#include <mutex>
#include <utility>
#include <vector>

namespace heftscan {

class StopRequest {
 public:
  StopRequest() = default;
  StopRequest(const StopRequest&) = delete;
  StopRequest& operator=(const StopRequest&) = delete;

  bool raised() const { return raised_.load(std::memory_order_acquire); }

  // Raises the flag; the first call runs every subscriber, later calls do nothing.
  void raise() {
    std::lock_guard lock(mu_);
    if (raised_.load(std::memory_order_relaxed)) return;
    raised_.store(true, std::memory_order_release);
    // Run under the lock so that an unsubscribe never races with a wake.
    for (auto& [id, wake] : subscribers_) wake();
    subscribers_.clear();
  }

  // Runs `wake` once when the flag rises, or at once if it already has.
  // Returns an id for unsubscribe(); `wake` must not touch this request.
  int subscribe(std::function<void()> wake) {
    std::lock_guard lock(mu_);
    if (raised_.load(std::memory_order_relaxed)) {
      wake();
      return 0;
    }
    subscribers_.emplace_back(++lastId_, std::move(wake));
    return lastId_;
  }

  // After this returns, the subscriber `id` is never run.
  void unsubscribe(int id) {
    std::lock_guard lock(mu_);
    std::erase_if(subscribers_, [id](const auto& s) { return s.first == id; });
  }

 private:
  std::atomic<bool> raised_{false};
  std::mutex mu_;
  std::vector<std::pair<int, std::function<void()>>> subscribers_;
  int lastId_ = 0;
};

}  // namespace heftscan
