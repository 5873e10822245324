#pragma once
// What every test clock declares: nanosecond ticks and time points of its
// own. A clock derives from FakeClockTypes<itself> and adds its now().

#include <chrono>

namespace heftscan::testing {

template <class Clock>
struct FakeClockTypes {
  using duration = std::chrono::nanoseconds;
  using rep = duration::rep;
  using period = duration::period;
  using time_point = std::chrono::time_point<Clock, duration>;
};

}  // namespace heftscan::testing
