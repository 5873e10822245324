#pragma once
// A first-in first-out queue with a fixed capacity, between one sender and
// one receiver that wants only the newest items at each of its deadlines.
// A send never waits: into a full queue it displaces the oldest item. Nor
// does a send wake the receiver: it sleeps until its deadline, the close or
// a raised stop, and then takes everything queued at once. A busy sender
// thus pays for no wake-up and no wait, and for no allocation either: the
// slots are a ring that keeps its items' storage, written in place.

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "common/stop_request.h"

namespace heftscan {

template <class T>
class BoundedQueue {
 public:
  // A capacity of 0 is taken as 1.
  explicit BoundedQueue(std::size_t capacity) : capacity_(std::max<std::size_t>(capacity, 1)) {}
  BoundedQueue(const BoundedQueue&) = delete;
  BoundedQueue& operator=(const BoundedQueue&) = delete;

  // Ties the queue to `stop`: once it rises, every send gives up and a
  // waiting receiver wakes. Call once, before the threads start.
  void watch(const StopRequest& stop) {
    stop_ = &stop;
    onStop_.emplace(stop, WakeReceiver{this});
  }

  // Appends an item, displacing the oldest item when the queue is full:
  // `fill(T&)` writes it into its slot, which may still hold an earlier
  // item, so that assigning into it reuses that item's storage. Returns
  // false, with nothing written, once the queue is closed or the watched
  // stop is raised.
  // Against a whole item moved in: peak RSS on deep 1.049x (bench/LEDGER.md).
  template <class Fill>
  bool sendInPlace(Fill&& fill) {
    std::lock_guard lock(mu_);
    if (closed_ || stopped()) return false;
    if (ring_.empty()) ring_.resize(capacity_);
    if (count_ == capacity_) {
      head_ = next(head_);
      --count_;
    }
    // head_ and count_ are both below the ring's size: no division needed.
    std::size_t at = head_ + count_;
    if (at >= ring_.size()) at -= ring_.size();
    fill(ring_[at]);
    ++count_;
    return true;
  }

  // No more sends; the receiver sees the end once it has taken the rest.
  void close() {
    {
      std::lock_guard lock(mu_);
      closed_ = true;
    }
    wake_.notify_all();
  }

  enum class Wait {
    Timeout,  // the deadline passed; whatever was queued is in `out`
    Closed,   // closed, and the rest (if any) is in `out`: nothing more comes
    Stopped,  // the watched stop was raised; queued items are left unread
  };

  // Waits until `deadline` on `Clock`, the close or the stop, then moves
  // every queued item, oldest first, to the back of `out`. Into an empty
  // std::vector the items are handed over without copying.
  template <class Clock, class Duration, class Out>
  Wait receiveUntil(const std::chrono::time_point<Clock, Duration>& deadline, Out& out) {
    std::unique_lock lock(mu_);
    wake_.wait_until(lock, deadline, [&] { return closed_ || stopped() || Clock::now() >= deadline; });
    if (stopped()) return Wait::Stopped;
    for (; count_ > 0; --count_) {
      out.push_back(std::move(ring_[head_]));
      head_ = next(head_);
    }
    head_ = 0;
    return closed_ ? Wait::Closed : Wait::Timeout;
  }

  // Makes a waiting receiver look at its clock and the stop again. Only a
  // clock that a condition variable cannot follow by itself (a test's
  // manual clock) needs this after it moves.
  void wakeReceiver() {
    {
      std::lock_guard lock(mu_);
    }
    wake_.notify_all();
  }

 private:
  struct WakeReceiver {
    BoundedQueue* queue;
    void operator()() const noexcept { queue->wakeReceiver(); }
  };

  bool stopped() const noexcept { return stop_ != nullptr && stop_->raised(); }
  std::size_t next(std::size_t at) const { return at + 1 == ring_.size() ? 0 : at + 1; }

  std::mutex mu_;
  std::condition_variable wake_;
  std::vector<T> ring_;  // items head_ .. head_ + count_ - 1, wrapping
  std::size_t head_ = 0;
  std::size_t count_ = 0;
  const std::size_t capacity_;
  bool closed_ = false;
  const StopRequest* stop_ = nullptr;
  // Last, so it goes first: its destructor waits for a wake already running
  // on the raising thread, and no wake starts after it.
  std::optional<StopRequest::Callback<WakeReceiver>> onStop_;
};

}  // namespace heftscan
