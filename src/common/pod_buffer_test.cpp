#include "common/pod_buffer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace heftscan {
namespace {

struct Pair {
  std::uint64_t Key;
  std::uint32_t Value;
};

// Past many doublings, by single values and by runs, every value stays; a
// refill after clear() reuses the memory.
TEST(PodBuffer, GrowsKeepingEveryValueAndReusesItsMemory) {
  PodBuffer<Pair> pairs;
  PodBuffer<char> chars;
  std::string want;
  for (std::uint32_t i = 0; i < 300000; ++i) {
    pairs.push_back(Pair{std::uint64_t{i} * 7, i});
    // Run lengths cycle through 0 to 4, so every fifth append is empty; i = 7 appends "hh".
    const std::string piece(i % 5, static_cast<char>('a' + i % 26));
    chars.append(piece.data(), piece.size());
    want += piece;
  }
  ASSERT_EQ(pairs.size(), 300000u);
  for (std::uint32_t i = 0; i < 300000; ++i) {
    ASSERT_EQ(pairs[i].Key, std::uint64_t{i} * 7) << i;
    ASSERT_EQ(pairs[i].Value, i) << i;
  }
  ASSERT_EQ(std::string(chars.data(), chars.size()), want);

  // Taken before clear(), so that equality after an equally long refill shows that no other block
  // was needed.
  const Pair* before = pairs.data();
  pairs.clear();
  EXPECT_TRUE(pairs.empty());
  for (std::uint32_t i = 0; i < 300000; ++i) pairs.push_back(Pair{i, i});
  EXPECT_EQ(pairs.data(), before);
  EXPECT_EQ(pairs[299999].Value, 299999u);
}

// A run appended past the capacity arrives whole, after what was there.
TEST(PodBuffer, AppendGrowsPastARun) {
  PodBuffer<char> chars;
  chars.push_back('x');
  const std::string run(5000, 'r');
  chars.append(run.data(), run.size());
  chars.append(run.data(), 0);
  EXPECT_GE(chars.capacity(), run.size() + 1);
  EXPECT_EQ(std::string(chars.data(), chars.size()), "x" + run);
}

}  // namespace
}  // namespace heftscan
