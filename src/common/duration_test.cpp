#include "common/duration.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

namespace heftscan {
namespace {

using std::chrono::nanoseconds;

TEST(ParseDuration, AcceptsTermsWithUnitsFractionsAndSign) {
  constexpr std::int64_t kS = 1'000'000'000;
  const struct {
    std::string_view Text;
    std::int64_t Nanos;
  } cases[] = {
      {"0", 0},
      {"+0", 0},
      {"-0", 0},
      {"0s", 0},
      {"2s", 2 * kS},
      {"500ms", 500'000'000},
      {"1m30s", 90 * kS},
      {"1h", 3600 * kS},
      {"1.5s", 1'500'000'000},
      {"-1.5h", -5400 * kS},
      {"+3ms", 3'000'000},
      {".5s", 500'000'000},
      {"1.s", kS},
      {"7ns", 7},
      {"7us", 7'000},
      {"7\xC2\xB5s", 7'000},  // U+00B5
      {"7\xCE\xBCs", 7'000},  // U+03BC
      {"1h1m1s1ms1us1ns", 3661 * kS + 1'001'001},
      {"1s1s", 2 * kS},                        // terms add up, even when a unit repeats
      {"0.0000000019s", 1},                    // truncated toward zero
      {"1.000000000000000000000000001s", kS},  // long fractions are fine
      {"00012ms", 12'000'000},
      {"9223372036854775807ns", std::numeric_limits<std::int64_t>::max()},
      {"-9223372036854775808ns", std::numeric_limits<std::int64_t>::min()},
      {"2562047h", std::int64_t{2562047} * 3600 * kS},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.Text));
    const std::optional<nanoseconds> r = parseDuration(c.Text);
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->count(), c.Nanos);
  }
}

TEST(ParseDuration, RejectsMalformedAndOverflowingTexts) {
  const std::string_view cases[] = {
      "",
      "-",
      "+",
      "5",   // a number needs a unit
      "00",  // only a lone "0" goes without one
      "0.0",
      "1s5",
      "5x",
      "1e3s",
      "1S",
      "1sec",
      "1 s",
      " 1s",
      "1s ",
      ".",
      ".s",
      "-.s",
      "1..5s",
      "1h-5m",  // the sign comes once, in front
      "--1s",
      "+-1s",
      "\xB5s",
      "1\xC2s",  // half of a micro sign
      "9223372036854775808ns",
      "-9223372036854775809ns",
      "2562048h",
      "99999999999999999999ns",
      "9223372036854775807ns1ns",
      "9223372036854775808ns9223372036854775808ns",  // must not wrap to 0
      "-9223372036854775808ns1ns",
  };
  for (const std::string_view text : cases) {
    SCOPED_TRACE(std::string(text));
    const std::optional<nanoseconds> r = parseDuration(text);
    EXPECT_FALSE(r.has_value()) << r->count();
  }
}

}  // namespace
}  // namespace heftscan
