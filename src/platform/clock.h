#pragma once
// The program's clocks. Code that measures time takes the clock as a
// template argument so tests can substitute a fake.

#include <chrono>

namespace heftscan {

// The steady clock, with a cheaper, coarser reading of it beside it where
// the system keeps one: a walk asks for the time once per file.
struct MonotonicClock {
  using Base = std::chrono::steady_clock;
  using rep = Base::rep;
  using period = Base::period;
  using duration = Base::duration;
  using time_point = Base::time_point;
  static constexpr bool is_steady = true;

  static time_point now() noexcept { return Base::now(); }
  // The time as of the system's last tick: never later than now(), and
  // earlier by at most coarseLag().
  [[gnu::hot]] static time_point coarseNow() noexcept;
  // Zero where the system keeps no coarse time; coarseNow() is then now().
  static duration coarseLag() noexcept;
};

using WallClock = std::chrono::system_clock;

}  // namespace heftscan
