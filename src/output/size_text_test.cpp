#include "output/size_text.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>
#include <string>

namespace heftscan {
namespace {

TEST(FormatSize, UnitsThresholdsAndRounding) {
  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
  struct Case {
    std::int64_t in;
    std::string want;
  } cases[] = {
      {0, "0 KB"},
      {1023, "0 KB"},
      {1024, "1 KB"},
      {1048575, "1023 KB"},
      {1048576, "1.00 MB"},
      {3407872, "3.25 MB"},
      {1179648, "1.12 MB"},           // exact tie 1.125 goes to the even digit
      {1441792, "1.38 MB"},           // exact tie 1.375 goes to the even digit
      {1073741823, "1024.00 MB"},     // rounds up to 1024 without a unit change
      {1073741824, "1.00 GB"},
      {1095216660, "1.02 GB"},
      {1207959552, "1.12 GB"},        // tie 1.125 GB
      {5368709120, "5.00 GB"},
      {std::int64_t{1} << 50, "1048576.00 GB"},  // past a petabyte stays in GB
      {kMax, "8589934592.00 GB"},     // converts to 2^63 first
      {-1, "0 KB"},                   // truncation toward zero
      {-1023, "0 KB"},
      {-1024, "-1 KB"},
      {-1536, "-1 KB"},
      {-1048576, "-1024 KB"},         // negatives never reach MB
      {kMin, "-9007199254740992 KB"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(formatSize(c.in), c.want);
  }
}

std::string viaPrintf(double v) {
  std::string s(400, '\0');
  const int n = std::snprintf(s.data(), s.size(), "%.2f", v);
  s.resize(static_cast<std::size_t>(n));
  return s;
}

std::string fixed2(double v) {
  std::string s = "<";  // appends, never replaces
  appendFixed2(s, v);
  return s.substr(1);
}

TEST(AppendFixed2, RoundsLikePrintf) {
  struct Case {
    double in;
    std::string want;
  } cases[] = {
      {0.0, "0.00"},
      {-0.0, "-0.00"},
      {-1.5e-6, "-0.00"},
      {0.125, "0.12"},   // exact ties go to the even digit
      {0.375, "0.38"},
      {2.675, "2.67"},   // really 2.67499999...
      {1.005, "1.00"},   // really 1.00499999...
      {0.005, "0.01"},   // really 0.00500000...01
      {99.995, "100.00"},
      {-66.666666, "-66.67"},
      {1e22, "10000000000000000000000.00"},
      {922337203685477580800.0, "922337203685477580800.00"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.want);
    EXPECT_EQ(fixed2(c.in), c.want);
  }
  // The longest texts a double can make.
  for (double v : {1e300, -1.7976931348623157e308}) {
    SCOPED_TRACE(v);
    EXPECT_EQ(fixed2(v), viaPrintf(v));
  }
}

TEST(AppendFixed2, MatchesPrintfOnManyValues) {
  std::mt19937_64 gen(20240611);
  for (int i = 0; i < 200000; ++i) {
    const std::uint64_t bits = gen();
    double v;
    if (i % 2 == 0) {
      // Any finite bit pattern of moderate size.
      std::memcpy(&v, &bits, sizeof v);
      if (!(v > -1e30 && v < 1e30)) continue;
    } else {
      // The values the report makes: byte counts scaled to MB and shares.
      v = static_cast<double>(static_cast<std::int64_t>(bits >> (i % 60))) * 0x1p-20;
    }
    ASSERT_EQ(fixed2(v), viaPrintf(v)) << "bits " << bits;
  }
}

}  // namespace
}  // namespace heftscan
