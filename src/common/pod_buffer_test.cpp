/*
 * Drives PodBuffer with hundreds of thousands of values, enough to force many growths, and checks
 * that contents, addresses and growth callbacks stay consistent. The first test compares the
 * buffers with values recomputed from the index and with a std::string built alongside. The second
 * passes recordBack to the constructor and compares the log it fills with the capacity seen before
 * and after each push. That log is shared at namespace scope, so it has to be cleared before each
 * new buffer is watched.
 */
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

struct Backed {
  void* At;
  std::size_t Bytes;
};
std::vector<Backed> backed;
void recordBack(void* p, std::size_t bytes) { backed.push_back(Backed{p, bytes}); }

// Each growth backs exactly what it adds, wherever the block moved to, and
// single values and runs keep their contents.
TEST(PodBuffer, BacksWhatEachGrowthAdds) {
  backed.clear();
  PodBuffer<Pair> pairs(recordBack);
  for (std::uint32_t i = 0; i < 100000; ++i) {
    const std::size_t before = pairs.capacity();
    const std::size_t calls = backed.size();
    pairs.push_back(Pair{i, i});
    // Unchanged capacity means the push fitted, and then the callback must not have run.
    if (pairs.capacity() == before) {
      ASSERT_EQ(backed.size(), calls) << i;
      continue;
    }
    ASSERT_EQ(backed.size(), calls + 1) << i;
    // data() is read after the push, so the expected address lies in the block now in use. Going
    // from 100 to 200 values of 16 bytes must report data() + 100 and 1600 bytes.
    EXPECT_EQ(backed.back().At, static_cast<void*>(pairs.data() + before)) << i;
    EXPECT_EQ(backed.back().Bytes, (pairs.capacity() - before) * sizeof(Pair)) << i;
  }
  for (std::uint32_t i = 0; i < 100000; ++i) ASSERT_EQ(pairs[i].Value, i);

  backed.clear();
  PodBuffer<char> chars(recordBack);
  const std::string run(5000, 'r');
  chars.append(run.data(), run.size());
  // One append of 5000 bytes to a new buffer must grow it in a single step, not by repeated
  // doublings that would each report.
  ASSERT_EQ(backed.size(), 1u);
  EXPECT_EQ(backed[0].At, static_cast<void*>(chars.data()));
  EXPECT_EQ(backed[0].Bytes, chars.capacity());
  EXPECT_GE(chars.capacity(), run.size());
  EXPECT_EQ(std::string(chars.data(), chars.size()), run);
}

}  // namespace
}  // namespace heftscan
