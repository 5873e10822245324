/*
 * Checks coarseNow() and coarseLag() against the exact clock of the running system.
 */
#include "platform/clock.h"

#include <gtest/gtest.h>

namespace heftscan {
namespace {

TEST(MonotonicClock, CoarseTimeTrailsTheExactOneByAtMostItsLag) {
  const auto lag = MonotonicClock::coarseLag();
  EXPECT_GE(lag, MonotonicClock::duration::zero());
  for (int i = 0; i < 2000; ++i) {
    // Exact readings on both sides keep the bounds valid even if the thread pauses between calls.
    const auto before = MonotonicClock::now();
    const auto coarse = MonotonicClock::coarseNow();
    const auto after = MonotonicClock::now();
    ASSERT_LE(coarse, after);
    ASSERT_GE(coarse + lag, before);
  }
}

}  // namespace
}  // namespace heftscan
