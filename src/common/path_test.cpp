#include "common/path.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace heftscan {
namespace {

// The edge rules of the header's table, for every function at once.
TEST(Path, EdgeRulesAgreeAcrossFunctions) {
  struct Case {
    std::string in, clean, parent, last;
  } cases[] = {
      {"", ".", ".", "."},
      {".", ".", ".", "."},
      {"/", "/", "/", "/"},
      {"//", "/", "/", "/"},
      {"///", "/", "/", "/"},
      {"a", "a", ".", "a"},
      {"a/", "a", ".", "a"},
      {"/a", "/a", "/", "a"},
      {"//a", "/a", "/", "a"},
      {"/a/", "/a", "/", "a"},
      {"a//b", "a/b", "a", "b"},
      {"a/b/", "a/b", "a", "b"},
      {"a//b//", "a/b", "a", "b"},
      {"/a/b//", "/a/b", "/a", "b"},
      {"a/./b", "a/b", "a/.", "b"},
      {"a/..", ".", "a", ".."},
      {"tmp/", "tmp", ".", "tmp"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("'" + c.in + "'");
    EXPECT_EQ(cleanPath(c.in), c.clean);
    EXPECT_EQ(parentDir(c.in), c.parent);
    EXPECT_EQ(lastElement(c.in), c.last);
  }
}

TEST(CleanPath, LexicalRules) {
  struct Case {
    std::string in, want;
  } cases[] = {
      {"a/./b/", "a/b"},
      {"a/b/..", "a"},
      {"/..", "/"},
      {"/../a", "/a"},
      {"/a/../..", "/"},
      {"../a", "../a"},
      {"../../a/..", "../.."},
      {"a/../../b", "../b"},
      {"/data/", "/data"},
      {"./src", "src"},
      {"abc/./../def", "def"},
      {"a/b/../../..", ".."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(cleanPath(c.in), c.want);
  }
}

TEST(JoinClean, AgreesWithCleaningTheJoinedText) {
  struct Case {
    std::string dir, want;
  } cases[] = {
      {".", "src"}, {"", "src"}, {"/", "/src"}, {"..", "../src"},
      {"a", "a/src"}, {"/usr", "/usr/src"}, {"../x", "../x/src"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("'" + c.dir + "'");
    EXPECT_EQ(joinClean(c.dir, "src"), c.want);
    EXPECT_EQ(cleanPath(cleanPath(c.dir) + "/src"), c.want);
    std::string appended = c.dir;
    appendJoined(appended, "src");
    EXPECT_EQ(appended, c.want);
  }
}

TEST(JoinPath, OneSeparatorAndNoCleaning) {
  struct Case {
    std::string dir, name, want;
  } cases[] = {
      {"/", "x", "/x"},
      {".", "x", "./x"},
      {"", "x", "x"},
      {"a", "x", "a/x"},
      {"a/", "x", "a/x"},
      {"a", "../x", "a/../x"},
      {"/a/b", ".db.json.tmp", "/a/b/.db.json.tmp"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("'" + c.dir + "' + '" + c.name + "'");
    EXPECT_EQ(joinPath(c.dir, c.name), c.want);
  }
}

TEST(ParentDir, ClimbsToTheRootOrTheCurrentFolder) {
  // What makeDirs walks up through: each step ends at "/" or ".".
  struct Case {
    std::string from;
    std::vector<std::string> chain;
  } cases[] = {
      {"/home/u/.heftscan", {"/home/u", "/home", "/"}},
      {"rel/dir/x", {"rel/dir", "rel", "."}},
      {"//a//b//", {"//a", "/"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.from);
    std::vector<std::string> got;
    for (std::string p = c.from;;) {
      std::string up = parentDir(p);
      if (up == p) break;
      got.push_back(up);
      p = std::move(up);
    }
    EXPECT_EQ(got, c.chain);
  }
}

}  // namespace
}  // namespace heftscan
