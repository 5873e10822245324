#pragma once
// Whether a limit of time has passed since a start, asked once per file.

#include <chrono>

namespace heftscan {

template <class Clock>
class TimeLimit {
 public:
  TimeLimit(typename Clock::time_point start, std::chrono::nanoseconds limit) : start_(start), limit_(limit) {}

  // True once the time since the start is strictly over the limit.
  bool passed() const { return Clock::now() - start_ > limit_; }

 private:
  typename Clock::time_point start_;
  std::chrono::nanoseconds limit_;
};

}  // namespace heftscan
