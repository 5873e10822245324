#include "common/path_text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace heftscan {
namespace {

std::string expected(std::size_t i) {
  // Lengths from 1 byte to past what a chunk takes, so paths share chunks,
  // end chunks early and get blocks of their own.
  const std::size_t len = i % 7 == 0 ? PathText::Arena::kChunkBytes / 4 + i : 1 + (i * 37) % 300;
  std::string s(len, static_cast<char>('a' + i % 26));
  s[0] = '/';
  return s;
}

std::vector<PathText> makeMany(std::size_t n) {
  std::vector<PathText> out;
  PathText::Arena arena;
  for (std::size_t i = 0; i < n; ++i) {
    const std::string want = expected(i);
    out.push_back(arena.joined(std::string_view(want).substr(0, want.size() / 2), 0,
                               std::string_view(want).substr(want.size() / 2)));
  }
  return out;
}

// Paths outlive the arena and each other, in any order; a copy stands alone.
// ASan reports a chunk freed while a path is in it, and one never freed.
TEST(PathText, ArenaPathsLiveAsLongAsAnyOfThem) {
  std::vector<PathText> paths = makeMany(3000);
  for (std::size_t i = 0; i < paths.size(); ++i) ASSERT_EQ(paths[i], expected(i)) << i;

  std::vector<PathText> copies(paths.begin(), paths.begin() + 100);
  std::vector<std::size_t> order(paths.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::shuffle(order.begin(), order.end(), std::mt19937(7));
  for (std::size_t k = 0; k < order.size(); ++k) {
    const std::size_t i = order[k];
    if (k % 3 == 0) {
      PathText moved = std::move(paths[i]);
      EXPECT_TRUE(paths[i].empty());
      EXPECT_EQ(moved, expected(i));
    } else {
      paths[i] = PathText("x");
    }
    // Every path not yet dropped still reads right.
    if (k % 500 == 0) {
      for (std::size_t j = k + 1; j < order.size(); ++j) ASSERT_EQ(paths[order[j]], expected(order[j]));
    }
  }
  for (std::size_t i = 0; i < copies.size(); ++i) EXPECT_EQ(copies[i], expected(i));
}

TEST(PathText, ArenaJoinsLikeJoined) {
  PathText::Arena arena;
  struct Case {
    std::string_view head;
    char sep;
    std::string_view tail;
  } cases[] = {{"", 0, ""}, {"/", 0, "usr"}, {"a", '/', "b"}, {"", '/', ""}, {"c:", '\\', "x"}};
  for (const Case& c : cases) {
    EXPECT_EQ(arena.joined(c.head, c.sep, c.tail), PathText::joined(c.head, c.sep, c.tail));
    EXPECT_EQ(arena.joined(c.head, c.sep, c.tail).empty(), PathText::joined(c.head, c.sep, c.tail).empty());
  }
}

// Two threads read and drop paths of the same chunks at once: TSan reports
// a count that is not shared safely, ASan a chunk freed early, twice or
// never.
TEST(PathText, ArenaChunksDroppedFromTwoThreads) {
  std::vector<PathText> paths = makeMany(4000);
  auto dropHalf = [&paths](std::size_t first) {
    int wrong = 0;
    for (std::size_t i = first; i < paths.size(); i += 2) {
      wrong += paths[i] != expected(i);
      paths[i] = PathText();
    }
    return wrong;
  };
  int wrongOdd = 0;
  std::thread t([&] { wrongOdd = dropHalf(1); });
  const int wrongEven = dropHalf(0);
  t.join();
  EXPECT_EQ(wrongOdd, 0);
  EXPECT_EQ(wrongEven, 0);
}

}  // namespace
}  // namespace heftscan
