// Where no coarse time is known, the coarse reading is the exact one.
#include "platform/clock.h"

namespace heftscan {

MonotonicClock::time_point MonotonicClock::coarseNow() noexcept { return now(); }

MonotonicClock::duration MonotonicClock::coarseLag() noexcept { return duration::zero(); }

}  // namespace heftscan
