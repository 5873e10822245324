/*
 * Checks the lexical path helpers in both styles on whatever system runs it, by passing the style
 * to them explicitly instead of taking the build's default. The tests run over small local tables
 * or lists of inputs, and the loops over tables add the input to the failure trace. Beyond fixed
 * answers, several tests compare helpers with each other: joining a name must agree with cleaning
 * the joined text, cleaning a clean path must change nothing, and a path that needs no cleaning
 * must hold the same elements afterwards. The two climbing tests feed parentDir its own result
 * until it stops changing. No test shares mutable state with another.
 */
#include "common/path.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/lookups.h"

namespace heftscan {
namespace {

using testing::joinClean;

// The rules of each style hold on every system; the build's own style is
// only the default.
constexpr PathStyle kPosix = PathStyle::Posix;
constexpr PathStyle kWindows = PathStyle::Windows;

// The edge rules of the header's table, for every function at once.
TEST(Path, EdgeRulesAgreeAcrossFunctions) {
  // The three expected texts differ because only cleaning rewrites the path: "a/./b" cleans to
  // "a/b", while its parent keeps the dot as "a/.".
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
    // The quotes make an empty input, or one that is only separators, visible in a failure
    // message.
    SCOPED_TRACE("'" + c.in + "'");
    EXPECT_EQ(cleanPath(c.in, kPosix), c.clean);
    EXPECT_EQ(parentDir(c.in, kPosix), c.parent);
    EXPECT_EQ(lastElement(c.in, kPosix), c.last);
  }
}

// These cases exercise the floor below which ".." cannot back up. In "../../a/.." the two leading
// ".." are kept and raise the floor to 2 and then 5; "a" makes the text 7 long, and the last ".."
// cuts it back to 5, leaving "../..". In "a/../../b" the first ".." uses up "a", so the second
// finds nothing to drop and stays.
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
    EXPECT_EQ(cleanPath(c.in, kPosix), c.want);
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
    EXPECT_EQ(joinClean(c.dir, "src", kPosix), c.want);
    // The directory is cleaned before the slash is added, because "" stands for "." here: gluing
    // "/src" straight onto it would give the rooted "/src" instead of "src". For "/" the glue
    // gives "//src", whose doubled separator cleaning collapses.
    EXPECT_EQ(cleanPath(cleanPath(c.dir, kPosix) + "/src", kPosix), c.want);
    // appendJoined edits its argument in place, so it works on a copy. For "." it clears the text
    // before appending, which is why the result is "src" and not "./src".
    std::string appended = c.dir;
    appendJoined(appended, "src", kPosix);
    EXPECT_EQ(appended, c.want);
  }
}

// Unlike the joins above, a "." directory and a ".." in the name must both survive here, and "a/"
// must not gain a second separator.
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
    EXPECT_EQ(joinPath(c.dir, c.name, kPosix), c.want);
  }
}

TEST(ParentDir, ClimbsToTheRootOrTheCurrentFolder) {
  // What makeDirs walks up through: each step ends at "/" or ".".
  struct Case {
    std::string from;
    // The parents in the order they are reached, without the starting path but with the final one
    // that is its own parent.
    std::vector<std::string> chain;
  } cases[] = {
      {"/home/u/.heftscan", {"/home/u", "/home", "/"}},
      {"rel/dir/x", {"rel/dir", "rel", "."}},
      {"//a//b//", {"//a", "/"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.from);
    std::vector<std::string> got;
    // The loop ends only when parentDir returns its input, so a root and "." must be their own
    // parents. From "//a//b//" the first step gives "//a": separators before the dropped element
    // go, those at the front stay in this style. The next step gives "/", which then repeats and
    // ends the climb.
    for (std::string p = c.from;;) {
      std::string up = parentDir(p, kPosix);
      if (up == p) break;
      got.push_back(up);
      p = std::move(up);
    }
    EXPECT_EQ(got, c.chain);
  }
}

TEST(WindowsPath, EdgeRulesAgreeAcrossFunctions) {
  struct Case {
    std::string in, clean, parent, last;
  } cases[] = {
      {"", ".", ".", "."},
      {"\\", "\\", "\\", "\\"},
      {"/", "\\", "/", "/"},
      {"\\\\", "\\", "\\", "\\"},
      {"a", "a", ".", "a"},
      {"a\\", "a", ".", "a"},
      {"a/b\\c", "a\\b\\c", "a/b", "c"},
      {"\\a\\\\b\\", "\\a\\b", "\\a", "b"},
      {"C:", "C:", "C:", "C:"},
      {"c:.", "c:", "c:", "."},
      {"C:a", "C:a", "C:", "a"},
      {"C:a\\b", "C:a\\b", "C:a", "b"},
      {"C:\\", "C:\\", "C:\\", "C:\\"},
      {"C:/", "C:\\", "C:/", "C:/"},
      {"C:\\\\", "C:\\", "C:\\", "C:\\"},
      {"C:\\Users\\u\\", "C:\\Users\\u", "C:\\Users", "u"},
      {"C:/Users//u", "C:\\Users\\u", "C:/Users", "u"},
      {"\\\\srv\\share", "\\\\srv\\share", "\\\\srv\\share", "\\\\srv\\share"},
      {"\\\\srv\\share\\", "\\\\srv\\share\\", "\\\\srv\\share\\", "\\\\srv\\share\\"},
      {"//srv/share/x/", "\\\\srv\\share\\x", "//srv/share/", "x"},
      {"\\\\srv\\share\\x\\y", "\\\\srv\\share\\x\\y", "\\\\srv\\share\\x", "y"},
      {"\\\\?\\C:\\x", "\\\\?\\C:\\x", "\\\\?\\C:\\", "x"},
      {"\\\\?\\UNC\\srv\\share\\x", "\\\\?\\UNC\\srv\\share\\x", "\\\\?\\UNC\\srv\\share\\", "x"},
      {"\\\\.\\pipe\\p", "\\\\.\\pipe\\p", "\\\\.\\pipe\\", "p"},
      // Not a share without both names: a path from the top of the drive.
      {"\\\\srv", "\\srv", "\\", "srv"},
      {"\\\\srv\\", "\\srv", "\\", "srv"},
      // A letter and a colon make a drive only at the start.
      {"a\\C:", "a\\C:", "a", "C:"},
      {"1:x", "1:x", ".", "1:x"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("'" + c.in + "'");
    EXPECT_EQ(cleanPath(c.in, kWindows), c.clean);
    // A cleaned path must not read as a different kind of root on a second pass. A double
    // separator before "srv" with no share name is only a lone-separator root, so cleaning writes
    // one separator, and the result still has that same root.
    EXPECT_EQ(cleanPath(c.clean, kWindows), c.clean);
    EXPECT_EQ(parentDir(c.in, kWindows), c.parent);
    EXPECT_EQ(lastElement(c.in, kWindows), c.last);
  }
}

// Rooted paths swallow a surplus ".."; a bare drive keeps it. For "C:a\..\.." the root is 2
// characters long: the first ".." cuts "C:a" back to "C:", and the second finds nothing above the
// floor and is appended without a separator, giving "C:..".
TEST(WindowsPath, DotDotStopsAtTheRootOrClimbsOutOfABareDrive) {
  struct Case {
    std::string in, want;
  } cases[] = {
      {"C:\\a\\..\\..", "C:\\"},
      {"C:\\..\\x", "C:\\x"},
      {"C:a\\..\\..", "C:.."},
      {"C:..\\..\\a", "C:..\\..\\a"},
      {"\\..\\a", "\\a"},
      {"\\\\srv\\share\\..\\x", "\\\\srv\\share\\x"},
      {"\\\\srv\\share\\a\\..", "\\\\srv\\share\\"},
      {"..\\a/../../b", "..\\..\\b"},
      {"a\\.\\b\\..\\c", "a\\c"},
      {".\\src", "src"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(cleanPath(c.in, kWindows), c.want);
  }
}

TEST(WindowsPath, JoinsWithBackslashAndNothingAfterABareDrive) {
  struct Case {
    std::string dir, glue, want;  // glue: what joining puts between the texts
  } cases[] = {
      {".", "\\", "src"},
      {"", "\\", "src"},
      {"C:", "", "C:src"},
      {"1:", "\\", "1:\\src"},  // no drive letter
      {"C:\\", "\\", "C:\\src"},
      {"C:\\Users", "\\", "C:\\Users\\src"},
      {"\\", "\\", "\\src"},
      {"\\\\srv\\share", "\\", "\\\\srv\\share\\src"},
      {"\\\\srv\\share\\", "\\", "\\\\srv\\share\\src"},
      {"..", "\\", "..\\src"},
      {"C:..", "\\", "C:..\\src"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("'" + c.dir + "'");
    EXPECT_EQ(joinClean(c.dir, "src", kWindows), c.want);
    // The glue is per case because a separator after the bare "C:" would change the meaning:
    // "C:\src" hangs from the top of the drive, "C:src" from its current folder. "1:" is no drive,
    // so it takes a separator like a plain name.
    EXPECT_EQ(cleanPath(cleanPath(c.dir, kWindows) + c.glue + "src", kWindows), c.want);
    std::string appended = c.dir;
    appendJoined(appended, "src", kWindows);
    EXPECT_EQ(appended, c.want);
  }
  EXPECT_EQ(joinPath("C:", "x", kWindows), "C:x");
  // joinsDirectly looks only for the separator the style writes, so it does not recognise the '/'
  // that ends this directory; joinPath's own isSeparator test is what prevents "C:/\x". The '/'
  // stays as typed because nothing is cleaned.
  EXPECT_EQ(joinPath("C:/", "x", kWindows), "C:/x");
  EXPECT_EQ(joinPath("a", "..\\x", kWindows), "a\\..\\x");
}

TEST(WindowsPath, AbsoluteOnlyWithADriveAndSeparatorOrAShare) {
  for (const char* p : {"C:\\", "c:/x", "\\\\srv\\share", "//srv/share/x", "\\\\?\\C:\\x"})
    EXPECT_TRUE(isAbsolute(p, kWindows)) << p;
  // Having a root is not enough: "\x" has one of length 1 but still depends on the current drive,
  // and "C:x" depends on that drive's current folder. "\\srv" lacks a share name, so it counts as
  // a lone separator too.
  for (const char* p : {"", "x", "C:", "C:x", "\\x", "/x", "\\\\srv"})
    EXPECT_FALSE(isAbsolute(p, kWindows)) << p;
}

TEST(WindowsPath, ParentClimbsToTheDriveOrTheShare) {
  struct Case {
    std::string from;
    std::vector<std::string> chain;
  } cases[] = {
      {"C:\\Users\\u\\.heftscan", {"C:\\Users\\u", "C:\\Users", "C:\\"}},
      {"C:Users\\u", {"C:Users", "C:"}},
      {"\\\\srv\\share\\u\\.heftscan", {"\\\\srv\\share\\u", "\\\\srv\\share\\"}},
      {"rel\\dir", {"rel", "."}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.from);
    std::vector<std::string> got;
    // As in the other climb, this ends at a path that is its own parent, which here can be a bare
    // drive or a share. The share's last step keeps its closing separator, since that belongs to
    // the root.
    for (std::string p = c.from;;) {
      std::string up = parentDir(p, kWindows);
      if (up == p) break;
      got.push_back(up);
      p = std::move(up);
    }
    EXPECT_EQ(got, c.chain);
  }
}

// The root and the parent together, in both styles: what makeDirs climbs
// through on each system, the long "\\?\" forms of Windows included.
TEST(RootLength, RootAndParentInBothStyles) {
  struct Case {
    PathStyle style;
    std::string in;
    // Counts the separator after the root when there is one: "\\server\share\x" gives 2 + 6 + 1 +
    // 5 + 1 = 15, and without the tail 14. For "\\?\UNC\server\share\x" it is 4 + 3 + 1 + 6 + 1 +
    // 5 + 1 = 21.
    std::size_t root;
    std::string parent;
  } cases[] = {
      {kPosix, "/", 1, "/"},
      {kPosix, "/a", 1, "/"},
      {kPosix, "/a/b/", 1, "/a"},
      {kPosix, "a/b", 0, "a"},
      {kPosix, "a", 0, "."},
      {kPosix, "a/", 0, "."},
      {kPosix, "", 0, "."},
      {kPosix, "C:\\x", 0, "."},  // no drives, and '\' is part of a name
      {kWindows, "C:\\", 3, "C:\\"},
      {kWindows, "C:\\x\\", 3, "C:\\"},
      {kWindows, "C:", 2, "C:"},
      {kWindows, "C:x", 2, "C:"},
      {kWindows, "\\x", 1, "\\"},
      {kWindows, "a\\b", 0, "a"},
      {kWindows, "a", 0, "."},
      {kWindows, "\\\\server\\share\\x", 15, "\\\\server\\share\\"},
      {kWindows, "\\\\server\\share", 14, "\\\\server\\share"},
      {kWindows, "\\\\?\\C:\\", 7, "\\\\?\\C:\\"},
      {kWindows, "\\\\?\\C:\\x", 7, "\\\\?\\C:\\"},
      {kWindows, "\\\\?\\C:\\x\\y\\", 7, "\\\\?\\C:\\x"},
      {kWindows, "\\\\?\\C:", 6, "\\\\?\\C:"},
      {kWindows, "\\\\?\\UNC\\server\\share\\x", 21, "\\\\?\\UNC\\server\\share\\"},
      {kWindows, "\\\\?\\UNC\\server\\share\\", 21, "\\\\?\\UNC\\server\\share\\"},
      {kWindows, "\\\\?\\UNC\\server", 14, "\\\\?\\UNC\\server"},
      {kWindows, "\\\\?\\Volume{1}\\x", 14, "\\\\?\\Volume{1}\\"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE((c.style == kPosix ? "posix '" : "windows '") + c.in + "'");
    EXPECT_EQ(rootLength(c.in, c.style), c.root);
    EXPECT_EQ(parentDir(c.in, c.style), c.parent);
  }
}

// Whether cleaning rewrites elements, against what cleaning does: a path
// that needs none cleans to itself but for its separators.
TEST(NeedsCleaning, DotElementsAndOnWindowsTheOtherSeparator) {
  // Only whole elements count, so ".a" and "b.." need nothing, and in the Posix style "a\.." is a
  // single name.
  struct Case {
    PathStyle style;
    std::string in;
    bool needs;
  } cases[] = {
      {kPosix, "/a/b", false},   {kPosix, "a//b/", false},  {kPosix, "", false},
      {kPosix, "./a", true},     {kPosix, "a/.", true},     {kPosix, "/a/../b", true},
      {kPosix, "a\\..", false},  {kPosix, ".a/b..", false}, {kPosix, "C:/x", false},
      {kWindows, "C:\\a", false}, {kWindows, "C:", false},  {kWindows, "\\\\srv\\share\\x", false},
      {kWindows, "C:/a", true},  {kWindows, "a\\.", true},  {kWindows, "..\\a", true},
      {kWindows, "a\\\\b\\", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE((c.style == kPosix ? "posix '" : "windows '") + c.in + "'");
    EXPECT_EQ(needsCleaning(c.in, c.style), c.needs);
    // The empty path is left out because it reports false yet cleans to ".", so its elements would
    // not match.
    if (!c.needs && !c.in.empty()) {
      std::string_view a = c.in;
      const std::string clean = cleanPath(c.in, c.style);
      // Views the named string above, which has to outlive it; a view of cleanPath's temporary
      // result would dangle.
      std::string_view b = clean;
      EXPECT_EQ(rootLength(a, c.style), rootLength(b, c.style));
      // takeElement works on relative paths, so both roots come off first. The loop then runs
      // until both views are empty, so that an element missing on either side shows up as an empty
      // one against a name.
      a.remove_prefix(rootLength(a, c.style));
      b.remove_prefix(rootLength(b, c.style));
      while (!a.empty() || !b.empty()) EXPECT_EQ(takeElement(a, c.style), takeElement(b, c.style));
    }
  }
}

TEST(TakeElement, EachElementOnceWithoutItsSeparators) {
  struct Case {
    PathStyle style;
    std::string in;
    std::vector<std::string> want;
  } cases[] = {
      {kPosix, "a", {"a"}},
      {kPosix, "a//b/", {"a", "b"}},
      {kPosix, "/a", {"a"}},
      {kPosix, "a\\b", {"a\\b"}},
      {kPosix, "", {""}},
      {kPosix, "//", {""}},
      {kWindows, "a\\\\b\\", {"a", "b"}},
      {kWindows, "a/b\\c", {"a", "b", "c"}},
      {kWindows, "\\", {""}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("'" + c.in + "'");
    std::string_view rest = c.in;
    std::vector<std::string> got;
    // The body runs once even for empty input, which is why "" and "//" expect one empty element.
    // "a//b/" yields no empty element at the end, because taking "b" also removes the separator
    // after it.
    do {
      got.emplace_back(takeElement(rest, c.style));
    } while (!rest.empty());
    EXPECT_EQ(got, c.want);
  }
}

}  // namespace
}  // namespace heftscan
