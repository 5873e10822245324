#pragma once
// A first-in first-out queue with a fixed capacity, between one sender and
// one receiver. A send waits only while the queue is full; the receiver takes
// everything queued at once. The sender wakes the receiver only when the
// receiver is actually waiting, so a busy sender pays no wake-up per item.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>

#include "common/stop_request.h"

namespace heftscan {

template <class T>
class BoundedQueue {
 public:
  explicit BoundedQueue(std::size_t capacity) : capacity_(capacity ? capacity : 1) {}
  ~BoundedQueue() {
    if (stop_) stop_->unsubscribe(subscription_);
  }
  BoundedQueue(const BoundedQueue&) = delete;
  BoundedQueue& operator=(const BoundedQueue&) = delete;

  // Wakes both sides when `stop` rises. Call once, before the threads start.
  void watch(StopRequest& stop) {
    stop_ = &stop;
    subscription_ = stop.subscribe([this] {
      std::lock_guard lock(mu_);
      notFull_.notify_all();
      notEmpty_.notify_all();
    });
  }

  // Appends `item`, waiting while the queue is full. Gives up, returning
  // false, once the queue is closed or the watched stop request is raised.
  bool send(T item) {
    std::unique_lock lock(mu_);
    if (items_.size() >= capacity_) {
      ++sendersWaiting_;
      notFull_.wait(lock, [&] { return items_.size() < capacity_ || closed_ || stopped(); });
      --sendersWaiting_;
      if (items_.size() >= capacity_) return false;
    }
    if (closed_) return false;
    items_.push_back(std::move(item));
    if (receiverWaiting_) notEmpty_.notify_one();
    return true;
  }

  // No more sends; the receiver sees the end once the queue is empty.
  void close() {
    std::lock_guard lock(mu_);
    closed_ = true;
    notFull_.notify_all();
    notEmpty_.notify_all();
  }

  enum class Wait { Items, Timeout, Closed, Stopped };

  // Waits until `deadline` for items, the end of the queue or the stop
  // request. Moves every queued item to the back of `out` when there are any.
  template <class Clock, class Duration>
  Wait receiveUntil(std::chrono::time_point<Clock, Duration> deadline, std::deque<T>& out) {
    std::unique_lock lock(mu_);
    ++receiverWaiting_;
    bool woke = notEmpty_.wait_until(lock, deadline, [&] { return !items_.empty() || closed_ || stopped(); });
    --receiverWaiting_;
    if (stopped()) return Wait::Stopped;
    if (!items_.empty()) {
      takeAll(out);
      return Wait::Items;
    }
    if (closed_) return Wait::Closed;
    (void)woke;
    return Wait::Timeout;
  }

 private:
  bool stopped() const { return stop_ && stop_->raised(); }

  void takeAll(std::deque<T>& out) {
    bool wasFull = items_.size() >= capacity_;
    for (auto& it : items_) out.push_back(std::move(it));
    items_.clear();
    if (wasFull && sendersWaiting_) notFull_.notify_one();
  }

  std::mutex mu_;
  std::condition_variable notFull_;
  std::condition_variable notEmpty_;
  std::deque<T> items_;
  const std::size_t capacity_;
  int receiverWaiting_ = 0;
  int sendersWaiting_ = 0;
  bool closed_ = false;
  StopRequest* stop_ = nullptr;
  int subscription_ = 0;
};

}  // namespace heftscan
