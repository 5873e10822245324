#include "common/path_text.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace heftscan {
namespace {

TEST(PathText, JoinsAsAStringWould) {
  struct Case {
    std::string_view head;
    char sep;
    std::string_view tail;
  } cases[] = {{"", 0, ""}, {"/", 0, "usr"}, {"a", '/', "b"}, {"", '/', ""}, {"c:", '\\', "x"}};
  for (const Case& c : cases) {
    std::string want(c.head);
    if (c.sep != 0) want += c.sep;
    want += c.tail;
    const PathText p = PathText::joined(c.head, c.sep, c.tail);
    EXPECT_EQ(p, want);
    EXPECT_EQ(p.size(), want.size());
    EXPECT_EQ(p.empty(), want.empty());
  }
}

// Copies stand alone and moves leave "" behind: ASan reports a block freed
// twice, early or never.
TEST(PathText, CopiesAndMovesKeepTheirText) {
  std::vector<PathText> paths;
  for (int i = 0; i < 200; ++i) paths.emplace_back(std::string(static_cast<std::size_t>(1 + i * 7), static_cast<char>('a' + i % 26)));
  std::vector<PathText> copies(paths.begin(), paths.end());
  for (std::size_t i = 0; i < paths.size(); i += 2) {
    PathText moved = std::move(paths[i]);
    EXPECT_TRUE(paths[i].empty());
    EXPECT_EQ(paths[i], "");
    paths[i] = moved;
  }
  for (std::size_t i = 1; i < paths.size(); i += 2) paths[i] = paths[i - 1];
  for (std::size_t i = 0; i < paths.size(); ++i) {
    EXPECT_EQ(copies[i], std::string(1 + (i * 7), static_cast<char>('a' + i % 26)));
    EXPECT_EQ(paths[i], copies[i - i % 2]);
  }
}

}  // namespace
}  // namespace heftscan
