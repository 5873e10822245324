#pragma once
// A flag raised at most once and never lowered. Testing it never waits; a
// waiter elsewhere (the progress queue) ties a StopRequest::Callback to it
// to be woken when it rises. Built from a flag and a mutex: libc++
// before 20 has the standard library's stop source only as experimental.

#include <atomic>
#include <mutex>
#include <utility>

namespace heftscan {

class StopRequest {
 public:
  StopRequest() = default;
  StopRequest(const StopRequest&) = delete;
  StopRequest& operator=(const StopRequest&) = delete;

  bool raised() const noexcept { return raised_.load(std::memory_order_acquire); }

  // The first call runs every callback tied to the request; later calls do nothing.
  void raise() noexcept {
    if (raised_.exchange(true, std::memory_order_acq_rel)) return;
    std::lock_guard lock(mu_);
    for (Link* l = first_; l != nullptr; l = l->next) l->run(l->self);
  }

  // Runs `f` once when the request rises, on the raising thread, or at once
  // in the constructor when it has risen already. The destructor unties it,
  // waiting for a run already under way on another thread. The request must
  // outlive it.
  template <class F>
  class Callback;

 private:
  struct Link {
    void (*run)(void* self) noexcept;
    void* self;
    Link* prev = nullptr;
    Link* next = nullptr;
  };

  // True when `l` was tied; false when the request had risen and `l` ran.
  bool tie(Link& l) const noexcept {
    {
      std::lock_guard lock(mu_);
      if (!raised()) {
        l.next = first_;
        if (first_ != nullptr) first_->prev = &l;
        first_ = &l;
        return true;
      }
    }
    l.run(l.self);
    return false;
  }

  void untie(Link& l) const noexcept {
    std::lock_guard lock(mu_);
    if (l.prev != nullptr) l.prev->next = l.next;
    else first_ = l.next;
    if (l.next != nullptr) l.next->prev = l.prev;
  }

  std::atomic<bool> raised_{false};
  // Held while the callbacks run, so that untying one waits for it.
  mutable std::mutex mu_;
  mutable Link* first_ = nullptr;
};

template <class F>
class StopRequest::Callback {
 public:
  Callback(const StopRequest& stop, F f) : stop_(stop), f_(std::move(f)) {
    link_.run = [](void* self) noexcept { static_cast<Callback*>(self)->f_(); };
    link_.self = this;
    tied_ = stop_.tie(link_);
  }
  Callback(const Callback&) = delete;
  Callback& operator=(const Callback&) = delete;
  ~Callback() {
    if (tied_) stop_.untie(link_);
  }

 private:
  const StopRequest& stop_;
  F f_;
  Link link_{};
  bool tied_ = false;
};

}  // namespace heftscan
