/*
 * Converts between clock readings, RFC 3339 text and WallTime, and words the time between two
 * WallTimes. A WallTime here is whole seconds since the Unix epoch plus nanoseconds that count
 * forward, also before 1970. Formatting adds the UTC offset before splitting the value into date
 * and time, and parsing subtracts it again. The duration text works on the same pairs and rounds
 * to whole seconds.
 */
#include "history/timestamp.h"

#include <charconv>
#include <limits>

namespace heftscan {

namespace {

using std::chrono::days;
using std::chrono::sys_days;

constexpr std::int64_t kNanosPerSecond = 1'000'000'000;
constexpr std::int64_t kSecondsPerDay = 86'400;

// Rounds down where plain division rounds towards zero: -1 / 86400 gives -1, not 0. Times before
// 1970 thus keep a remainder that is not negative.
std::int64_t floorDiv(std::int64_t a, std::int64_t b) {
  const std::int64_t q = a / b;
  return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

// Fills from the last digit backwards, so 7 with width 2 gives "07". The width must not exceed the
// buffer, and digits beyond the width are dropped.
void appendPadded(std::string& out, unsigned value, int width) {
  char buf[12];
  for (int i = width - 1; i >= 0; --i) {
    buf[i] = static_cast<char>('0' + value % 10);
    value /= 10;
  }
  out.append(buf, static_cast<std::size_t>(width));
}

// Reads exactly `n` digits at `pos`.
bool digits(std::string_view s, std::size_t pos, int n, int& value) {
  if (pos + static_cast<std::size_t>(n) > s.size()) return false;
  value = 0;
  for (int i = 0; i < n; ++i) {
    const char c = s[pos + static_cast<std::size_t>(i)];
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  return true;
}

std::string unsignedText(std::uint64_t v) {
  char buf[24];
  const auto r = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, r.ptr);
}

}  // namespace

WallTime toWallTime(std::chrono::system_clock::time_point t) {
  const std::int64_t ns =
      std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
  // One nanosecond before the epoch becomes second -1 with 999999999 nanoseconds.
  const std::int64_t sec = floorDiv(ns, kNanosPerSecond);
  return WallTime{sec, static_cast<std::int32_t>(ns - sec * kNanosPerSecond)};
}

std::string formatTimestamp(WallTime t, int offsetSeconds) {
  const std::int64_t local = t.Seconds + offsetSeconds;
  const std::int64_t day = floorDiv(local, kSecondsPerDay);
  // Lies in 0 to 86399 because the day was rounded down, so the cast to unsigned loses nothing.
  const auto secOfDay = static_cast<unsigned>(local - day * kSecondsPerDay);
  const std::chrono::year_month_day ymd{sys_days{days{day}}};

  std::string out;
  out.reserve(36);
  const int year = static_cast<int>(ymd.year());
  if (year >= 0 && year <= 9999) {
    appendPadded(out, static_cast<unsigned>(year), 4);
  } else {
    // Beyond what RFC 3339 can name; never the case for a clock reading.
    out += std::to_string(year);
  }
  out += '-';
  appendPadded(out, static_cast<unsigned>(ymd.month()), 2);
  out += '-';
  appendPadded(out, static_cast<unsigned>(ymd.day()), 2);
  out += 'T';
  appendPadded(out, secOfDay / 3600, 2);
  out += ':';
  appendPadded(out, secOfDay / 60 % 60, 2);
  out += ':';
  appendPadded(out, secOfDay % 60, 2);
  if (t.Nanos != 0) {
    std::string frac;
    appendPadded(frac, static_cast<unsigned>(t.Nanos), 9);
    // Strips trailing zeros, so 500000000 becomes "5". At least one digit stays, as the
    // nanoseconds are not zero.
    frac.erase(frac.find_last_not_of('0') + 1);
    out += '.';
    out += frac;
  }
  if (offsetSeconds == 0) {
    out += 'Z';
  } else {
    out += offsetSeconds < 0 ? '-' : '+';
    const auto minutes =
        static_cast<unsigned>(offsetSeconds < 0 ? -offsetSeconds : offsetSeconds) / 60;
    appendPadded(out, minutes / 60, 2);
    out += ':';
    appendPadded(out, minutes % 60, 2);
  }
  return out;
}

std::optional<WallTime> parseTimestamp(std::string_view s) {
  int year, month, day, hour, minute, second;
  // The length test must come before the separators are read by index. Nothing shorter than 19
  // characters gets past it.
  if (!digits(s, 0, 4, year) || s.size() < 19 || s[4] != '-' || !digits(s, 5, 2, month) ||
      s[7] != '-' || !digits(s, 8, 2, day) || (s[10] != 'T' && s[10] != 't') ||
      !digits(s, 11, 2, hour) || s[13] != ':' || !digits(s, 14, 2, minute) || s[16] != ':' ||
      !digits(s, 17, 2, second))
    return std::nullopt;
  const std::chrono::year_month_day ymd{std::chrono::year{year},
                                        std::chrono::month{static_cast<unsigned>(month)},
                                        std::chrono::day{static_cast<unsigned>(day)}};
  // Second 60 is accepted for leap seconds and simply counts on: 23:59:60 becomes 00:00:00 of the
  // next day.
  if (!ymd.ok() || hour > 23 || minute > 59 || second > 60) return std::nullopt;

  std::size_t pos = 19;
  std::int32_t nanos = 0;
  if (pos < s.size() && s[pos] == '.') {
    ++pos;
    const std::size_t start = pos;
    std::int32_t scale = 100'000'000;
    while (pos < s.size() && s[pos] >= '0' && s[pos] <= '9') {
      nanos += (s[pos] - '0') * scale;
      // After nine digits the scale is 0, so further digits are accepted but cut off without
      // rounding.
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
    // Seconds east of UTC, subtracted at the end: 12:00 at +01:00 is 11:00 UTC.
    offset = (oh * 60 + om) * 60 * (s[pos] == '-' ? -1 : 1);
    pos += 6;
  } else {
    return std::nullopt;
  }
  // Text after the zone makes the whole timestamp invalid.
  if (pos != s.size()) return std::nullopt;

  const std::int64_t dayNumber = sys_days{ymd}.time_since_epoch().count();
  const std::int64_t secondOfDay = std::int64_t{hour} * 3600 + std::int64_t{minute} * 60 + second;
  return WallTime{dayNumber * kSecondsPerDay + secondOfDay - offset, nanos};
}

std::string roundedDurationText(WallTime then, WallTime now) {
  std::int64_t sec;
  // A difference that does not fit is held at the nearest int64 limit.
  if (__builtin_sub_overflow(now.Seconds, then.Seconds, &sec))
    sec = now.Seconds < then.Seconds ? std::numeric_limits<std::int64_t>::min()
                                     : std::numeric_limits<std::int64_t>::max();
  std::int64_t ns = std::int64_t{now.Nanos} - then.Nanos;  // in (-1e9, 1e9)
  // Borrows a second when the nanoseconds are negative: from 1.9 to 3.2 gives 2 s and -0.7 s,
  // which becomes 1 s and 0.3 s. At the minimum there is no second left to borrow.
  if (ns < 0 && sec != std::numeric_limits<std::int64_t>::min()) {
    ns += kNanosPerSecond;
    --sec;
  } else if (ns < 0) {
    ns = 0;
  }
  // The value is sec + ns/1e9 with 0 <= ns < 1e9; round its magnitude.
  const bool negative = sec < 0;
  std::uint64_t mag;
  std::int64_t magNs;
  if (!negative) {
    mag = static_cast<std::uint64_t>(sec);
    magNs = ns;
  } else if (ns == 0) {
    // Negating the int64 minimum would overflow, so one is added first and put back after the cast
    // to unsigned.
    mag = static_cast<std::uint64_t>(-(sec + 1)) + 1;
    magNs = 0;
  } else {
    // The fraction counts upwards from sec, so the magnitude takes its complement: -1.7 is held as
    // -2 and 0.3, and gives 1 and 0.7.
    mag = static_cast<std::uint64_t>(-(sec + 1));
    magNs = kNanosPerSecond - ns;
  }
  // Halves round away from zero on both sides: 0.5 gives "1s" and -0.5 gives "-1s".
  if (magNs >= kNanosPerSecond / 2) ++mag;
  // Returning before the sign is written keeps -0.3 from becoming "-0s".
  if (mag == 0) return "0s";

  std::string out = negative ? "-" : "";
  const std::uint64_t hours = mag / 3600, minutes = mag / 60 % 60, seconds = mag % 60;
  if (hours > 0) out += unsignedText(hours) + "h";
  // Zero minutes are written once there are hours: 3605 seconds give "1h0m5s".
  if (hours > 0 || minutes > 0) out += unsignedText(minutes) + "m";
  out += unsignedText(seconds) + "s";
  return out;
}

}  // namespace heftscan
