#pragma once
// Whether a limit of time has passed since a start, asked once per file.
// With a clock that has a cheap coarse reading (coarseNow, and coarseLag
// for how far it may trail), the exact clock is read only once the coarse
// time comes within that lag of the limit: the answer stays the exact one.

#include <chrono>

namespace heftscan {

template <class Clock>
class TimeLimit {
 public:
  TimeLimit(typename Clock::time_point start, std::chrono::nanoseconds limit) : start_(start), limit_(limit) {
    if constexpr (kCoarse) lag_ = Clock::coarseLag();
  }

  // True once the exact time since the start is strictly over the limit.
  bool passed() const {
    if constexpr (kCoarse) {
      // The exact time is at most lag_ past the coarse one.
      if (lag_ > Duration::zero() && Clock::coarseNow() - start_ + lag_ <= limit_) return false;
    }
    return Clock::now() - start_ > limit_;
  }

 private:
  using Duration = typename Clock::duration;
  static constexpr bool kCoarse = requires {
    Clock::coarseNow();
    Clock::coarseLag();
  };

  typename Clock::time_point start_;
  std::chrono::nanoseconds limit_;
  Duration lag_{};
};

}  // namespace heftscan
