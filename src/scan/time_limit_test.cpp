/*
 * Runs TimeLimit on a hand-set clock through a table of cases, checking both the answer and
 * whether the exact clock had to be read for it.
 */
#include "scan/time_limit.h"

#include <gtest/gtest.h>

#include "support/fake_clock.h"

namespace heftscan {
namespace {

using namespace std::chrono_literals;

// Both readings are set by the test; exact readings are counted.
struct CoarseClock : testing::FakeClockTypes<CoarseClock> {
  // Static because TimeLimit calls the clock on its type, without an object; values therefore
  // carry over from one case to the next.
  static inline duration Exact{0}, Coarse{0}, Lag{0};
  static inline int ExactReads = 0;
  static time_point now() {
    ++ExactReads;
    return time_point(Exact);
  }
  static time_point coarseNow() { return time_point(Coarse); }
  static duration coarseLag() { return Lag; }
};

TEST(TimeLimit, AnswersAsTheExactClockWhereverTheCoarseOneTrails) {
  struct Case {
    const char* name;
    std::chrono::nanoseconds limit, lag, exact, coarse;
    // With the start at zero, the coarse reading settles it when coarse + lag <= limit: 2s - 8ms +
    // 8ms is just 2s, but 2s - 7ms + 8ms is 1ms over, so the exact clock is read. A zero lag skips
    // the coarse check.
    bool passed, readsExact;
  } cases[] = {
      {"far inside", 2s, 8ms, 1s, 1s - 3ms, false, false},
      {"coarse just far enough inside", 2s, 8ms, 2s - 5ms, 2s - 8ms, false, false},
      {"near the limit, still inside", 2s, 8ms, 2s - 1ms, 2s - 7ms, false, true},
      {"exactly at the limit", 2s, 8ms, 2s, 2s - 4ms, false, true},
      {"just over, coarse still before", 2s, 8ms, 2s + 1ns, 2s - 7ms, true, true},
      {"over", 2s, 8ms, 3s, 3s, true, true},
      {"limit below the lag", 1ms, 8ms, 500us, 0ns, false, true},
      {"zero limit, no time passed", 0ns, 8ms, 0ns, 0ns, false, true},
      {"zero limit, time passed", 0ns, 8ms, 1ns, 0ns, true, true},
      {"negative limit", -1s, 8ms, 0ns, 0ns, true, true},
      {"no coarse clock", 2s, 0ns, 1s, 1s, false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Must precede the constructor, which copies the lag; the readings may follow, as passed()
    // fetches them itself.
    CoarseClock::Lag = c.lag;
    const TimeLimit<CoarseClock> limit(CoarseClock::time_point(0ns), c.limit);
    CoarseClock::Exact = c.exact;
    CoarseClock::Coarse = c.coarse;
    CoarseClock::ExactReads = 0;
    EXPECT_EQ(limit.passed(), c.passed);
    EXPECT_EQ(CoarseClock::ExactReads > 0, c.readsExact);
  }
}

}  // namespace
}  // namespace heftscan
