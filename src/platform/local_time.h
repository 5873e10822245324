#pragma once
// The local time zone, as the C library sees it (TZ, /etc/localtime).

#include <cstdint>

namespace heftscan {

// Seconds east of UTC of local time at `unixSeconds`; 0 when the C library
// cannot tell.
int localOffsetSeconds(std::int64_t unixSeconds);

}  // namespace heftscan
