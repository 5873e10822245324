/*
 * Converts clock readings to seconds plus nanoseconds, and that form to and from RFC 3339 text,
 * and renders the distance between two such times. Seconds are rounded down, so the nanosecond
 * part counts forward even before 1970; formatting and subtraction rely on that. The functions
 * share no state and need no order of calls.
 */
#include "history/timestamp.h"

#include <algorithm>
#include <cstdio>
#include <utility>

namespace heftscan {

namespace {

using std::chrono::days;
using std::chrono::sys_days;

constexpr std::int64_t kNanosPerSecond = 1'000'000'000;
constexpr std::int64_t kSecondsPerDay = 86'400;

// Reads exactly `n` digits at `pos`.
bool digits(std::string_view s, std::size_t pos, int n, int& value) {
  // Bounds are checked before any read, so a position past the end of short text just gives false.
  if (pos + static_cast<std::size_t>(n) > s.size()) return false;
  value = 0;
  for (int i = 0; i < n; ++i) {
    const char c = s[pos + static_cast<std::size_t>(i)];
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  return true;
}

}  // namespace

WallTime toWallTime(std::chrono::system_clock::time_point t) {
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch());
  // Floor rather than truncation: -1 µs becomes second -1 plus 999'999'000 ns, never a negative
  // remainder.
  const auto sec = std::chrono::floor<std::chrono::seconds>(ns);
  return WallTime{sec.count(), static_cast<std::int32_t>((ns - sec).count())};
}

std::string formatTimestamp(WallTime t, int offsetSeconds) {
  // "+hh:mm" holds whole minutes up to 23:59; anything else would be read
  // back as another time, or not at all.
  constexpr int kMaxOffset = (23 * 60 + 59) * 60;
  if (offsetSeconds % 60 != 0 || offsetSeconds > kMaxOffset || offsetSeconds < -kMaxOffset)
    offsetSeconds = 0;
  const std::chrono::seconds local(t.Seconds + offsetSeconds);
  // Floored too: second -1 falls on day -1 at second 86'399, which prints as 23:59:59 on
  // 1969-12-31.
  const days day = std::chrono::floor<days>(local);
  const auto secOfDay = static_cast<int>((local - day).count());
  const std::chrono::year_month_day ymd{sys_days{day}};
  // Room for any year, though a clock reading never leaves 0000..9999.
  char buf[96];
  std::snprintf(buf, sizeof buf, "%04d-%02u-%02uT%02d:%02d:%02d", static_cast<int>(ymd.year()),
                static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()),
                secOfDay / 3600, secOfDay / 60 % 60, secOfDay % 60);
  std::string out = buf;
  if (t.Nanos != 0) {
    std::snprintf(buf, sizeof buf, ".%09d", static_cast<int>(t.Nanos));
    // A nonzero Nanos has some digit other than '0', so the cut never leaves a bare dot:
    // ".500000000" becomes ".5".
    out.append(buf, std::string_view(buf).find_last_not_of('0') + 1);
  }
  if (offsetSeconds == 0) return out + 'Z';
  const int minutes = (offsetSeconds < 0 ? -offsetSeconds : offsetSeconds) / 60;
  std::snprintf(buf, sizeof buf, "%c%02d:%02d", offsetSeconds < 0 ? '-' : '+', minutes / 60,
                minutes % 60);
  return out + buf;
}

std::optional<WallTime> parseTimestamp(std::string_view s) {
  int year, month, day, hour, minute, second;
  // The length test must precede the indexing of the fixed separators; digits checks its own
  // bounds and may run first.
  if (!digits(s, 0, 4, year) || s.size() < 19 || s[4] != '-' || !digits(s, 5, 2, month) ||
      s[7] != '-' || !digits(s, 8, 2, day) || (s[10] != 'T' && s[10] != 't') ||
      !digits(s, 11, 2, hour) || s[13] != ':' || !digits(s, 14, 2, minute) || s[16] != ':' ||
      !digits(s, 17, 2, second))
    return std::nullopt;
  const std::chrono::year_month_day ymd{std::chrono::year{year},
                                        std::chrono::month{static_cast<unsigned>(month)},
                                        std::chrono::day{static_cast<unsigned>(day)}};
  // ok() rejects days the month lacks. Second 60 passes at any minute and carries over in the sum
  // below.
  if (!ymd.ok() || hour > 23 || minute > 59 || second > 60) return std::nullopt;

  std::size_t pos = 19;
  std::int32_t nanos = 0;
  if (pos < s.size() && s[pos] == '.') {
    ++pos;
    const std::size_t start = pos;
    std::int32_t scale = 100'000'000;
    while (pos < s.size() && s[pos] >= '0' && s[pos] <= '9') {
      nanos += (s[pos] - '0') * scale;
      // After the ninth digit the scale drops from 1 to 0, so further digits are consumed but add
      // nothing.
      scale /= 10;
      ++pos;
    }
    if (pos == start) return std::nullopt;
  }

  int offset = 0;
  if (pos < s.size() && (s[pos] == 'Z' || s[pos] == 'z')) {
    ++pos;
  } else if (pos < s.size() && (s[pos] == '+' || s[pos] == '-')) {
    int oh, om;
    if (!digits(s, pos + 1, 2, oh) || pos + 3 >= s.size() || s[pos + 3] != ':' ||
        !digits(s, pos + 4, 2, om) || oh > 23 || om > 59)
      return std::nullopt;
    offset = (oh * 60 + om) * 60 * (s[pos] == '-' ? -1 : 1);
    pos += 6;
  } else {
    return std::nullopt;
  }
  if (pos != s.size()) return std::nullopt;

  const std::int64_t dayNumber = sys_days{ymd}.time_since_epoch().count();
  const std::int64_t secondOfDay = std::int64_t{hour} * 3600 + std::int64_t{minute} * 60 + second;
  // East of UTC the local clock is ahead, so the offset comes off: 02:00:00+02:00 gives 7200 -
  // 7200 = 0.
  return WallTime{dayNumber * kSecondsPerDay + secondOfDay - offset, nanos};
}

std::string roundedDurationText(WallTime then, WallTime now) {
  const bool negative =
      now.Seconds < then.Seconds || (now.Seconds == then.Seconds && now.Nanos < then.Nanos);
  if (negative) std::swap(then, now);
  // The magnitude of now - then, its seconds held to what an int64 count of
  // seconds can hold, so that extreme inputs saturate instead of wrapping.
  constexpr std::uint64_t kLimit = std::uint64_t{1} << 63;
  // With the later time now in `now`, unsigned subtraction gives the true distance even where a
  // signed one would overflow.
  std::uint64_t mag =
      std::min(static_cast<std::uint64_t>(now.Seconds) - static_cast<std::uint64_t>(then.Seconds),
               negative ? kLimit : kLimit - 1);
  std::int64_t ns = std::int64_t{now.Nanos} - then.Nanos;
  // Borrows a second: from 10.9 s to 70.3 s is 60 s and -600'000'000 ns, which becomes 59 s and
  // 400'000'000 ns. The seconds differ whenever this happens, so mag is at least 1.
  if (ns < 0) {
    ns += kNanosPerSecond;
    --mag;
  }
  // Rounding the magnitude sends halves away from zero for both signs. It can step past 2^63,
  // hence the second cap.
  if (ns >= kNanosPerSecond / 2) ++mag;
  mag = std::min(mag, kLimit);
  // Returning before the sign is written keeps -0.4 s from becoming "-0s".
  if (mag == 0) return "0s";

  std::string out = negative ? "-" : "";
  const std::uint64_t hours = mag / 3600, minutes = mag / 60 % 60, seconds = mag % 60;
  if (hours > 0) out += std::to_string(hours) + "h";
  if (hours > 0 || minutes > 0) out += std::to_string(minutes) + "m";
  out += std::to_string(seconds) + "s";
  return out;
}

}  // namespace heftscan
