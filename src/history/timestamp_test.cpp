/*
 * Checks the time conversions mostly through tables of inputs and expected results, each row run
 * under a trace that names its text. Formatting and parsing are first tested apart against fixed
 * epoch seconds, then chained, so an error that both share would still show in the fixed tables.
 * The remaining tests cover rounded durations, up to the ends of the int64 range, and the split of
 * a clock reading into seconds and nanoseconds.
 */
#include "history/timestamp.h"

#include <gtest/gtest.h>
#include <limits>

namespace heftscan {
namespace {

// The distance between these two is 2^64 - 1 seconds, more than an int64 can hold, which drives
// the duration text into its saturation.
constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();

// Second 1709210096 is noon-time on 29 February 2024, so offsets of +14:00 and -23:59 must move
// the date across a month end or back a day, not just change the hour.
TEST(FormatTimestamp, LocalOffsetAndShortestFraction) {
  struct Case {
    WallTime t;
    int offset;
    const char* text;
  } cases[] = {
      {{0, 0}, 0, "1970-01-01T00:00:00Z"},
      {{0, 500'000'000}, 0, "1970-01-01T00:00:00.5Z"},
      {{0, 1}, 0, "1970-01-01T00:00:00.000000001Z"},
      {{0, 123'456'780}, 2 * 3600, "1970-01-01T02:00:00.12345678+02:00"},
      {{0, 0}, -(5 * 3600 + 30 * 60), "1969-12-31T18:30:00-05:30"},
      {{-1, 999'999'999}, 0, "1969-12-31T23:59:59.999999999Z"},
      {{1709210096, 0}, 0, "2024-02-29T12:34:56Z"},
      {{1709210096, 0}, 14 * 3600, "2024-03-01T02:34:56+14:00"},
      {{1709210096, 0}, 23 * 3600 + 59 * 60, "2024-03-01T12:33:56+23:59"},
      {{1709210096, 0}, -(23 * 3600 + 59 * 60), "2024-02-28T12:35:56-23:59"},
      // Offsets that "+hh:mm" cannot hold are written in UTC.
      {{1709210096, 0}, 3600 + 59, "2024-02-29T12:34:56Z"},
      {{1709210096, 0}, -(5 * 3600 + 30 * 60 + 15), "2024-02-29T12:34:56Z"},
      {{1709210096, 0}, 24 * 3600, "2024-02-29T12:34:56Z"},
      {{1709210096, 0}, -24 * 3600, "2024-02-29T12:34:56Z"},
      {kZeroTime, 0, "0001-01-01T00:00:00Z"},
      {{253402300799, 999'999'999}, 0, "9999-12-31T23:59:59.999999999Z"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(formatTimestamp(c.t, c.offset), c.text);
  }
}

// The February rows pin the leap year rule: 2000 and 2024 have a 29th, 1900 and 2023 do not.
// Several rejected rows differ from an accepted one by a single character, such as a trailing
// space or a missing colon in the offset.
TEST(ParseTimestamp, AcceptsRfc3339Only) {
  struct Case {
    const char* text;
    // nullopt marks text that must be refused.
    std::optional<WallTime> t;
  } cases[] = {
      {"1970-01-01T00:00:00Z", WallTime{0, 0}},
      {"1970-01-01t00:00:00z", WallTime{0, 0}},
      {"1970-01-01T02:00:00+02:00", WallTime{0, 0}},
      {"1969-12-31T18:30:00-05:30", WallTime{0, 0}},
      {"1970-01-01T00:00:00.5Z", WallTime{0, 500'000'000}},
      {"1970-01-01T00:00:00.123456789Z", WallTime{0, 123'456'789}},
      {"1970-01-01T00:00:00.1234567891Z", WallTime{0, 123'456'789}},
      {"1970-01-01T00:00:00.000Z", WallTime{0, 0}},
      {"2024-02-29T12:34:56Z", WallTime{1709210096, 0}},
      {"2000-02-29T00:00:00Z", WallTime{951782400, 0}},
      {"1998-12-31T23:59:60Z", WallTime{915148800, 0}},  // leap second
      {"0001-01-01T00:00:00Z", kZeroTime},
      {"0001-01-01T01:00:00+01:00", kZeroTime},
      {"0000-01-01T00:00:00Z", WallTime{-62167219200, 0}},
      {"9999-12-31T23:59:59Z", WallTime{253402300799, 0}},
      {"", std::nullopt},
      {"1970-01-01", std::nullopt},
      {"1970-01-01T00:00Z", std::nullopt},
      {"1970-01-01T00:00:00", std::nullopt},
      {"1970-01-01 00:00:00Z", std::nullopt},
      {"1970-01-01T00:00:00.Z", std::nullopt},
      {"1970-01-01T00:00:00Z ", std::nullopt},
      {" 1970-01-01T00:00:00Z", std::nullopt},
      {"1970-01-01T00:00:00+0200", std::nullopt},
      {"1970-01-01T00:00:00+02", std::nullopt},
      {"1970-01-01T00:00:00+24:00", std::nullopt},
      {"1970-01-01T00:00:00+02:60", std::nullopt},
      {"1970-13-01T00:00:00Z", std::nullopt},
      {"1970-00-01T00:00:00Z", std::nullopt},
      {"2023-02-29T00:00:00Z", std::nullopt},
      {"1900-02-29T00:00:00Z", std::nullopt},
      {"1970-04-31T00:00:00Z", std::nullopt},
      {"1970-01-01T24:00:00Z", std::nullopt},
      {"1970-01-01T00:60:00Z", std::nullopt},
      {"1970-01-01T00:00:61Z", std::nullopt},
      {"+1970-01-01T00:00:00Z", std::nullopt},
      {"19700-01-01T00:00:00Z", std::nullopt},
      {"1970-1-01T00:00:00Z", std::nullopt},
      {"1970-01-01T00:00:00ZZ", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const auto got = parseTimestamp(c.text);
    // A mismatch here leaves the whole test, so later rows do not run. Past it both sides agree on
    // holding a value, which is why testing `got` alone is enough before reading `c.t`.
    ASSERT_EQ(got.has_value(), c.t.has_value());
    if (got) {
      EXPECT_EQ(got->Seconds, c.t->Seconds);
      EXPECT_EQ(got->Nanos, c.t->Nanos);
    }
  }
}

// The last five offsets do not fit "+hh:mm" and come out as "Z"; the instant must survive all the
// same.
TEST(ParseTimestamp, ReadsWhatFormatWrites) {
  // The last time is 9999-12-30T23:59:59 plus a fraction, a day short of the end, so that +23:59
  // still lands in year 9999. One day later the local year would need five digits, which the
  // parser refuses.
  const WallTime times[] = {
      {0, 0}, {1709210096, 120'000'000}, {-1, 1}, kZeroTime, {253402214399, 999'999'999}};
  for (const WallTime& t : times)
    for (int offset : {0, 3600, -9 * 3600 - 30 * 60, 14 * 3600, 23 * 3600 + 59 * 60, 24 * 3600,
                       -24 * 3600 - 60, 3600 + 59, -(5 * 3600 + 30 * 60 + 15), 1}) {
      const std::string text = formatTimestamp(t, offset);
      SCOPED_TRACE(text);
      // Comparing optionals makes a failed parse a plain mismatch, and covers seconds and
      // nanoseconds at once.
      EXPECT_EQ(parseTimestamp(text), std::optional<WallTime>(t));
    }
}

// Near-half rows come in both directions: -2.4 s gives "-2s" and -2.6 s gives "-3s". The span from
// year 1 to the end of 9999 is about 3.2e20 ns, too long for an int64 count of nanoseconds. At the
// extremes the cap is 2^63 - 1 s forwards, ending in 7s, and 2^63 s backwards, ending in 8s; a
// fraction of 999'999'999 ns rounds the forward one up to 8s but cannot push the backward one
// further.
TEST(RoundedDurationText, RoundsHalvesAwayFromZero) {
  struct Case {
    WallTime then, now;
    const char* text;
  } cases[] = {
      {{100, 0}, {100, 0}, "0s"},
      {{100, 0}, {145, 0}, "45s"},
      {{100, 0}, {160, 0}, "1m0s"},
      {{0, 0}, {3723, 0}, "1h2m3s"},
      {{0, 0}, {26 * 3600 + 5, 0}, "26h0m5s"},
      {{0, 0}, {3600, 0}, "1h0m0s"},
      {{145, 0}, {100, 0}, "-45s"},
      {{0, 0}, {0, 499'999'999}, "0s"},
      {{0, 0}, {0, 500'000'000}, "1s"},
      {{0, 0}, {1, 500'000'000}, "2s"},
      {{0, 0}, {2, 500'000'000}, "3s"},
      {{0, 500'000'000}, {0, 0}, "-1s"},
      {{0, 400'000'000}, {0, 0}, "0s"},
      {{3, 0}, {1, 500'000'000}, "-2s"},
      {{3, 0}, {0, 600'000'000}, "-2s"},
      {{3, 0}, {0, 400'000'000}, "-3s"},
      {{10, 900'000'000}, {70, 300'000'000}, "59s"},
      {{10, 900'000'000}, {70, 400'000'000}, "1m0s"},
      {{10, 900'000'000}, {71, 400'000'000}, "1m1s"},
      {kZeroTime, {253402300799, 0}, "87649415h59m59s"},
      {{kMin, 0}, {kMax, 0}, "2562047788015215h30m7s"},
      {{kMin, 0}, {kMax, 999'999'999}, "2562047788015215h30m8s"},
      {{kMax, 0}, {kMin, 0}, "-2562047788015215h30m8s"},
      {{kMax, 999'999'999}, {kMin, 0}, "-2562047788015215h30m8s"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(roundedDurationText(c.then, c.now), c.text);
  }
}

TEST(ToWallTime, SplitsBeforeTheEpochDownwards) {
  using std::chrono::system_clock;
  // The implicit conversion from microseconds compiles only if the clock's tick divides a
  // microsecond evenly.
  const system_clock::time_point before{std::chrono::microseconds(-1)};
  EXPECT_EQ(toWallTime(before), (WallTime{-1, 999'999'000}));
  // After the epoch the fraction is simply what follows the whole second: 25 ms is 25'000'000 ns.
  const system_clock::time_point later{std::chrono::seconds(1709210096) +
                                       std::chrono::milliseconds(25)};
  EXPECT_EQ(toWallTime(later), (WallTime{1709210096, 25'000'000}));
}

}  // namespace
}  // namespace heftscan
