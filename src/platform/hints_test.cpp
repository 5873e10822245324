#include "platform/hints.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <future>
#include <memory>
#include <sstream>
#include <string>
#include <thread>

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

TEST(SettleHeapBeforeThreads, BlocksOfEverySizeKeepWhatIsWrittenInEveryThread) {
  settleHeapBeforeThreads();
  // Below glibc's default mapping limit, between it and the new one, and
  // above both; each grown by realloc, which must keep what it held.
  const std::size_t sizes[] = {24, std::size_t{200} << 10, std::size_t{5} << 20};
  const auto fillAndGrow = [&sizes] {
    std::size_t wrong = 0;
    for (std::size_t n : sizes) {
      auto* p = static_cast<std::uint8_t*>(std::malloc(n));
      if (p == nullptr) return ~std::size_t{0};
      for (std::size_t i = 0; i < n; ++i) p[i] = patternAt(i);
      auto* q = static_cast<std::uint8_t*>(std::realloc(p, 3 * n));
      if (q == nullptr) {
        std::free(p);
        return ~std::size_t{0};
      }
      for (std::size_t i = 0; i < n; ++i) wrong += q[i] != patternAt(i);
      std::free(q);
    }
    return wrong;
  };
  std::size_t theirs = ~std::size_t{0};
  std::thread other([&] { theirs = fillAndGrow(); });
  const std::size_t mine = fillAndGrow();
  other.join();
  EXPECT_EQ(mine, 0u);
  EXPECT_EQ(theirs, 0u);
}

std::string contentsOf(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(KeepNewDescriptorsToThisThread, EveryThreadKeepsUsingItsFiles) {
  // As in a run: a thread started before the call keeps writing to a file
  // it opened, while this thread opens, writes and closes files of its own.
  const std::string dir = ::testing::TempDir();
  const std::string before = dir + "/hints-before.txt", after = dir + "/hints-after.txt";
  std::FILE* theirs = std::fopen(before.c_str(), "wb");
  ASSERT_NE(theirs, nullptr);
  std::promise<void> go;
  std::thread other([&, ready = go.get_future()]() mutable {
    ready.wait();
    std::fputs("written by the other thread", theirs);
    std::fclose(theirs);
  });
  keepNewDescriptorsToThisThread(256);
  std::FILE* mine = std::fopen(after.c_str(), "wb");
  ASSERT_NE(mine, nullptr);
  go.set_value();
  other.join();
  std::fputs("written by this thread", mine);
  EXPECT_EQ(std::fclose(mine), 0);
  EXPECT_EQ(contentsOf(before), "written by the other thread");
  EXPECT_EQ(contentsOf(after), "written by this thread");
  std::remove(before.c_str());
  std::remove(after.c_str());
}

}  // namespace
}  // namespace heftscan
