#pragma once
// A first-in first-out queue with a fixed capacity, between one sender and
// one receiver. A send waits only while the queue is full. The receiver does
// not wake for every item: it sleeps until its deadline, the end of the
// queue, a raised stop, or until the queue is half full, and then takes
// everything queued at once. A busy sender thus pays for one wake-up per
// half a queue at most, and none at all while the receiver is awake.
//
// A queue made with WhenFull::DropOldest never makes its sender wait: a send
// into a full queue displaces the oldest item, and the receiver wakes only
// for its deadline, the close or the stop. For a receiver that only wants
// the newest item at each deadline this is the same result at no cost to
// the sender: no wake-up, no wait.

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <type_traits>
#include <utility>
#include <vector>

#include "common/stop_request.h"

namespace heftscan {

enum class WhenFull { Wait, DropOldest };

template <class T>
class BoundedQueue {
 public:
  // A capacity of 0 is taken as 1.
  explicit BoundedQueue(std::size_t capacity, WhenFull whenFull = WhenFull::Wait)
      : capacity_(std::max<std::size_t>(capacity, 1)),
        wakeMark_(whenFull == WhenFull::DropOldest ? static_cast<std::size_t>(-1)
                                                   : std::max<std::size_t>(capacity_ / 2, 1)),
        dropOldest_(whenFull == WhenFull::DropOldest) {
    items_.reserve(std::min<std::size_t>(capacity_, 64));
  }
  // `stop` given to watch() must outlive the queue.
  ~BoundedQueue() {
    if (stop_) stop_->unsubscribe(subscription_);
  }
  BoundedQueue(const BoundedQueue&) = delete;
  BoundedQueue& operator=(const BoundedQueue&) = delete;

  // Ties the queue to `stop`: once it rises, every send gives up and a
  // waiting receiver wakes. Call once, before the threads start.
  void watch(StopRequest& stop) {
    stop_ = &stop;
    subscription_ = stop.subscribe([this] {
      {
        std::lock_guard lock(mu_);
      }
      notFull_.notify_all();
      notEmpty_.notify_all();
    });
  }

  // Appends `item`, waiting while the queue is full. Returns false, with the
  // item dropped, once the queue is closed or the watched stop is raised,
  // so a sender never waits on a queue that nobody reads any longer.
  bool send(T item) {
    bool wake = false;
    {
      std::unique_lock lock(mu_);
      if (dropOldest_) {
        if (closed_ || stopped()) return false;
        if (items_.size() >= capacity_) items_.erase(items_.begin());
        items_.push_back(std::move(item));
        return true;
      }
      if (items_.size() >= capacity_) {
        ++sendersWaiting_;
        notFull_.wait(lock, [&] { return items_.size() < capacity_ || closed_ || stopped(); });
        --sendersWaiting_;
      }
      if (closed_ || stopped()) return false;
      items_.push_back(std::move(item));
      if (receiverAsleep_ && items_.size() >= wakeMark_) {
        // Cleared here so that the sends until the receiver runs stay quiet.
        receiverAsleep_ = false;
        wake = true;
      }
    }
    if (wake) notEmpty_.notify_one();
    return true;
  }

  // No more sends; the receiver sees the end once it has taken the rest.
  void close() {
    {
      std::lock_guard lock(mu_);
      closed_ = true;
    }
    notFull_.notify_all();
    notEmpty_.notify_all();
  }

  enum class Wait {
    Items,    // the queue reached its wake mark; the items are in `out`
    Timeout,  // the deadline passed; whatever was queued is in `out`
    Closed,   // closed, and the rest (if any) is in `out`: nothing more comes
    Stopped,  // the watched stop was raised; queued items are left unread
  };

  // Waits until `deadline` on `Clock`, the wake mark, the close or the stop,
  // then moves every queued item, oldest first, to the back of `out`. Into
  // an empty std::vector the items are handed over without copying.
  template <class Clock, class Duration, class Out>
  Wait receiveUntil(const std::chrono::time_point<Clock, Duration>& deadline, Out& out) {
    std::unique_lock lock(mu_);
    auto ready = [&] { return items_.size() >= wakeMark_ || closed_ || stopped() || Clock::now() >= deadline; };
    if (!ready()) {
      receiverAsleep_ = true;
      notEmpty_.wait_until(lock, deadline, ready);
      receiverAsleep_ = false;
    }
    if (stopped()) return Wait::Stopped;
    const bool due = Clock::now() >= deadline;
    takeAll(out);
    if (closed_) return Wait::Closed;
    return due ? Wait::Timeout : Wait::Items;
  }

  // Makes a waiting receiver look at its clock again. Only a clock that a
  // condition variable cannot follow by itself (a test's manual clock)
  // needs this after it moves.
  void wakeReceiver() {
    {
      std::lock_guard lock(mu_);
    }
    notEmpty_.notify_all();
  }

  // Whether a send is waiting for room (for tests that need that state).
  bool senderWaiting() {
    std::lock_guard lock(mu_);
    return sendersWaiting_ > 0;
  }

 private:
  bool stopped() const { return stop_ && stop_->raised(); }

  template <class Out>
  void takeAll(Out& out) {
    if (items_.empty()) return;
    if constexpr (std::is_same_v<Out, std::vector<T>>) {
      if (out.empty()) {
        // The receiver's spare buffer comes back, so neither side allocates.
        out.swap(items_);
        items_.clear();
      } else {
        moveAll(out);
      }
    } else {
      moveAll(out);
    }
    if (sendersWaiting_ > 0) notFull_.notify_one();
  }

  template <class Out>
  void moveAll(Out& out) {
    for (auto& item : items_) out.push_back(std::move(item));
    items_.clear();
  }

  std::mutex mu_;
  std::condition_variable notFull_;
  std::condition_variable notEmpty_;
  std::vector<T> items_;
  const std::size_t capacity_;
  const std::size_t wakeMark_;
  const bool dropOldest_;
  int sendersWaiting_ = 0;
  bool receiverAsleep_ = false;
  bool closed_ = false;
  StopRequest* stop_ = nullptr;
  int subscription_ = 0;
};

}  // namespace heftscan
