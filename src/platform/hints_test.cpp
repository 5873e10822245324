#include "platform/hints.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

namespace heftscan {
namespace {

std::uint8_t patternAt(std::size_t i) { return static_cast<std::uint8_t>(i * 131 + (i >> 12)); }

TEST(PrepareFill, KeepsWhatTheBufferAndItsNeighboursHold) {
  // Big enough for whole huge pages inside, with ranges that start and end
  // mid-page; the bytes around each range must not change either.
  constexpr std::size_t kSize = std::size_t{7} << 20;
  const auto buf = std::make_unique_for_overwrite<std::uint8_t[]>(kSize);
  for (std::size_t i = 0; i < kSize; ++i) buf[i] = patternAt(i);
  struct Case {
    const char* name;
    std::size_t from, bytes;
  } cases[] = {
      {"whole buffer", 0, kSize},
      {"odd start and end, several huge pages", 4097, (std::size_t{5} << 20) + 3},
      {"inside one page", 100, 10},
      {"empty", 5000, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    prepareFill(buf.get() + c.from, c.bytes);
    std::size_t changed = 0;
    for (std::size_t i = 0; i < kSize; ++i) changed += buf[i] != patternAt(i);
    EXPECT_EQ(changed, 0u);
  }
  prepareFill(nullptr, 0);
  // Still ordinary writable memory.
  std::memset(buf.get(), 7, kSize);
  EXPECT_EQ(buf[kSize - 1], 7);
}

}  // namespace
}  // namespace heftscan
