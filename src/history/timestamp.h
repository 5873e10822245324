#pragma once
// Points in time as the history file stores them: RFC 3339 text, written in
// local time with its offset and read back strictly. Held as seconds and
// nanoseconds since the Unix epoch, which spans every year the text can name
// (0000..9999), unlike a nanosecond time_point.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace heftscan {

struct WallTime {
  std::int64_t Seconds = 0;  // since 1970-01-01T00:00:00Z
  std::int32_t Nanos = 0;    // 0..999'999'999
  friend bool operator==(const WallTime&, const WallTime&) = default;
};

// 0001-01-01T00:00:00Z, which the history uses for "no time".
inline constexpr WallTime kZeroTime{-62135596800, 0};

WallTime toWallTime(std::chrono::system_clock::time_point t);

// "2024-05-01T13:04:05.25+02:00": the wall clock at `offsetSeconds` east of
// UTC, fraction digits only as many as needed. UTC ("Z") when the offset is
// 0, not a whole number of minutes, or beyond 23:59 either way, so that
// parseTimestamp always reads back `t`.
std::string formatTimestamp(WallTime t, int offsetSeconds);

// Parses an RFC 3339 date-time: "YYYY-MM-DDTHH:MM:SS", an optional fraction
// of one or more digits (beyond nanoseconds ignored), then "Z" or "+hh:mm" /
// "-hh:mm". "T" and "Z" may be lower case; a leap second (:60) counts as the
// next second. Anything else, including out-of-range fields, is nullopt.
std::optional<WallTime> parseTimestamp(std::string_view s);

// now - then, rounded to the nearest second (halves away from zero), as
// "45s", "1m0s", "1h2m3s", "26h0m5s", "0s", with "-" in front when `then`
// lies after `now`. Saturates instead of wrapping for extreme inputs.
std::string roundedDurationText(WallTime then, WallTime now);

}  // namespace heftscan
