/*
 * Pins saturatingAdd at both ends of the signed 64-bit range, then checks that an accumulator
 * stops each category at the same limit and that the compact totals built from it give those
 * values back.
 */
#include "common/records.h"

#include <cstdint>
#include <gtest/gtest.h>
#include <limits>

#include "support/lookups.h"
namespace heftscan {
namespace {

using testing::totalsOf;

constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
// Two of these make 2^63, one more than kMax, so k62 + k62 overflows by exactly one.
constexpr std::int64_t k62 = std::int64_t{1} << 62;

TEST(SaturatingAdd, StopsAtTheEndsInsteadOfWrapping) {
  struct Case {
    std::int64_t a, b, want;
  } cases[] = {
      {1, 2, 3},
      {0, 0, 0},
      {k62, k62 - 1, kMax},  // exactly the largest value: no saturation needed
      {k62, k62, kMax},
      {kMax, 1, kMax},
      {kMax, kMax, kMax},
      {1, kMax, kMax},
      {kMax - 5, 5, kMax},
      {kMax - 5, 6, kMax},
      // Sizes the system never gives: a negative one subtracts, and the
      // sum stops at the smallest value.
      {5, -7, -2},
      {kMin, -1, kMin},
      {kMin + 1, -1, kMin},
      {kMax, kMin, -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.a) + " + " + std::to_string(c.b));
    EXPECT_EQ(saturatingAdd(c.a, c.b), c.want);
    // On overflow the limit is chosen from the sign of b alone, which holds only because
    // overflowing operands share a sign; swapping them checks that.
    EXPECT_EQ(saturatingAdd(c.b, c.a), c.want);
  }
  static_assert(saturatingAdd(kMax, 1) == kMax);
}

TEST(CategoryAccumulator, TotalsSaturatePerCategory) {
  CategoryAccumulator acc;
  acc.add(3, k62);
  acc.add(3, k62);
  // The second add already reached kMax; this one must leave it there.
  acc.add(3, k62);
  acc.add(5, k62);
  acc.add(7, 0);
  const CategoryTotals totals(acc);
  EXPECT_EQ(totalsOf(totals)[3], kMax);
  EXPECT_EQ(totalsOf(totals)[5], k62);
  EXPECT_TRUE(totalsOf(totals).count(7));
  EXPECT_EQ(totalsOf(totals)[7], 0);
  EXPECT_EQ(totals.size(), 3u);
}

}  // namespace
}  // namespace heftscan
