#include "common/path.h"

#include <gtest/gtest.h>

#include <string>

namespace heftscan {
namespace {

TEST(CleanPath, LexicalRules) {
  struct Case {
    std::string in, want;
  } cases[] = {
      {"", "."},
      {".", "."},
      {"/", "/"},
      {"//", "/"},
      {"a//b", "a/b"},
      {"a/./b/", "a/b"},
      {"a/b/..", "a"},
      {"a/..", "."},
      {"/..", "/"},
      {"/../a", "/a"},
      {"../a", "../a"},
      {"../../a/..", "../.."},
      {"a/../../b", "../b"},
      {"/data/", "/data"},
      {"./src", "src"},
      {"abc/./../def", "def"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(cleanPath(c.in), c.want);
  }
}

TEST(JoinClean, AgreesWithCleaningTheJoinedText) {
  const char* dirs[] = {".", "/", "..", "a", "/usr", "../x"};
  for (const char* d : dirs) {
    SCOPED_TRACE(d);
    EXPECT_EQ(joinClean(d, "src"), cleanPath(std::string(d) + "/src"));
  }
}

TEST(LastElement, IgnoresTrailingSeparators) {
  struct Case {
    std::string in, want;
  } cases[] = {
      {"", "."}, {"/", "/"}, {"///", "/"}, {"a", "a"}, {"/a/b", "b"}, {"/a/b//", "b"}, {"tmp/", "tmp"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(lastElement(c.in), c.want);
  }
}

}  // namespace
}  // namespace heftscan
