/*
 * Finds the UTC offset by turning the moment into UTC and local calendar fields and subtracting
 * the two as tick counts; a moment out of range or a failed conversion gives 0.
 */
#include "platform/local_time.h"

#include "platform/win32.h"

namespace heftscan {

namespace {

// 100-ns intervals between 1601-01-01 and 1970-01-01.
constexpr std::int64_t kEpochDelta = 116444736000000000;
constexpr std::int64_t kTicksPerSecond = 10000000;

std::int64_t systemTimeTicks(const SYSTEMTIME& st) {
  FILETIME ft{};
  if (!SystemTimeToFileTime(&st, &ft)) return 0;
  return static_cast<std::int64_t>(win32::ticksOf(ft));
}

}  // namespace

// The Windows time zone's rules for that moment, daylight saving included.
int localOffsetSeconds(std::int64_t unixSeconds) {
  // Both bounds keep the sum below from overflowing or going negative; the lower one is
  // -11644473600, the start of 1601.
  constexpr std::int64_t kMaxSeconds = (INT64_MAX - kEpochDelta) / kTicksPerSecond;
  if (unixSeconds < -kEpochDelta / kTicksPerSecond || unixSeconds > kMaxSeconds) return 0;
  const auto ticks = static_cast<std::uint64_t>(unixSeconds * kTicksPerSecond + kEpochDelta);
  FILETIME ft{static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
  SYSTEMTIME utc{}, local{};
  if (!FileTimeToSystemTime(&ft, &utc)) return 0;
  if (!SystemTimeToTzSpecificLocalTime(nullptr, &utc, &local)) return 0;
  // One hour east is 36000000000 ticks, so 3600.
  return static_cast<int>((systemTimeTicks(local) - systemTimeTicks(utc)) / kTicksPerSecond);
}

}  // namespace heftscan
