/*
 * Reads the offset from tm_gmtoff of the converted local time, so daylight saving at that moment
 * counts.
 */
#include "platform/local_time.h"

#include <time.h>

namespace heftscan {

int localOffsetSeconds(std::int64_t unixSeconds) {
  const auto t = static_cast<time_t>(unixSeconds);
  struct tm tm {};
  if (::localtime_r(&t, &tm) == nullptr) return 0;
  return static_cast<int>(tm.tm_gmtoff);
}

}  // namespace heftscan
