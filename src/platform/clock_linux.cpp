// The kernel keeps the monotonic time as of its last tick where a process
// can read it without a system call or the time-stamp counter. It is the
// clock that steady_clock reads (CLOCK_MONOTONIC), only trailing.
#include <time.h>

#include "platform/clock.h"

namespace heftscan {

namespace {

MonotonicClock::duration fromTimespec(const timespec& ts) {
  return std::chrono::duration_cast<MonotonicClock::duration>(std::chrono::seconds(ts.tv_sec) +
                                                              std::chrono::nanoseconds(ts.tv_nsec));
}

MonotonicClock::duration measuredLag() {
  timespec res{};
  if (::clock_getres(CLOCK_MONOTONIC_COARSE, &res) != 0) return MonotonicClock::duration::zero();
  // A tick can come late, and the kernel lets the time stand for up to
  // five of them before another processor updates it: eight leave room.
  return 8 * fromTimespec(res);
}

}  // namespace

MonotonicClock::time_point MonotonicClock::coarseNow() noexcept {
  timespec ts{};
  if (::clock_gettime(CLOCK_MONOTONIC_COARSE, &ts) != 0) return now();
  return time_point(fromTimespec(ts));
}

MonotonicClock::duration MonotonicClock::coarseLag() noexcept {
  static const duration lag = measuredLag();
  return lag;
}

}  // namespace heftscan
