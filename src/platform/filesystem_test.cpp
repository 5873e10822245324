#include "platform/filesystem.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "support/temp_tree.h"

namespace heftscan {
namespace {

using testing::TempTree;

// Opens `path` as typed, lists it and closes it again.
Status listPath(const std::string& path, Listing& out) {
  FileSystem& fs = realFileSystem();
  Result<DirHandle> dir = fs.openDir({}, path);
  if (!dir.ok()) {
    out.clear();
    return dir.error();
  }
  Result<ListEnd> end = fs.listDir(dir.value(), path, out, GiveUp());
  fs.closeDir(dir.value());
  if (!end.ok()) return end.error();
  return Ok{};
}

TEST(PosixListDir, SortedEntriesWithSizesLinksNotFollowed) {
  TempTree t;
  t.file("d/b.txt", 300);
  t.file("d/A", 7);
  t.dir("d/sub");
  t.file("d/sub/inner", 1000);
  ASSERT_EQ(::symlink("sub", t.path("d/link").c_str()), 0);
  ASSERT_EQ(::symlink("/nonexistent/target", t.path("d/dangling").c_str()), 0);
  const std::string nl = "new\nline";
  const std::string bad = "bad\xff\xfe";
  const std::string longName(255, 'n');
  t.file("d/" + nl, 1);
  t.file("d/" + bad, 2);
  t.file("d/" + longName, 3);

  Listing l;
  ASSERT_TRUE(listPath(t.path("d"), l).ok());
  std::vector<std::string> names;
  for (const auto& e : l.entries()) names.emplace_back(e.Name);
  std::vector<std::string> want = {"A", "b.txt", bad, "dangling", "link", longName, nl, "sub"};
  std::sort(want.begin(), want.end());
  EXPECT_EQ(names, want);
  for (const auto& e : l.entries()) {
    SCOPED_TRACE(std::string(e.Name));
    if (e.Name == "sub") {
      EXPECT_TRUE(e.IsDir);
    } else {
      EXPECT_FALSE(e.IsDir);
    }
    if (e.Name == "b.txt") {
      EXPECT_EQ(e.Size, 300);
    } else if (e.Name == "link") {
      EXPECT_EQ(e.Size, 3);  // the link's own size: "sub"
    } else if (e.Name == "dangling") {
      EXPECT_EQ(e.Size, 19);
    }
  }
}

TEST(PosixListDir, NamesOfEveryLengthComeBackWhole) {
  // Every length a name's padding can leave, from one byte to the longest.
  TempTree t;
  std::vector<std::string> names;
  for (std::size_t n = 1; n <= 40; ++n) names.push_back(std::string(n - 1, 'a' + static_cast<char>(n % 26)) + "z");
  names.push_back(std::string(254, 'q') + "z");
  names.push_back(std::string(255, 'r'));
  for (std::size_t i = 0; i < names.size(); ++i) t.file("d/" + names[i], static_cast<std::int64_t>(i));
  Listing l;
  ASSERT_TRUE(listPath(t.path("d"), l).ok());
  std::vector<std::string> got;
  for (const auto& e : l.entries()) {
    got.emplace_back(e.Name);
    const auto at = std::find(names.begin(), names.end(), e.Name);
    ASSERT_NE(at, names.end()) << e.Name;
    EXPECT_EQ(e.Size, at - names.begin());
  }
  std::sort(names.begin(), names.end());
  EXPECT_EQ(got, names);
}

TEST(Listing, SortsByteWiseWhateverTheNames) {
  // Names that share long prefixes, differ past the eighth byte, are
  // prefixes of one another, or hold bytes above 0x7F.
  std::vector<std::string> names = {"prefix_ab", "prefix_a",  "prefix_",  "prefix",   "prefix_aa",
                                    "b",         "a",         "\xC3\xA9", "\xFF",     "\x7F",
                                    "Z",         "abcdefgh",  "abcdefgg", "abcdefghi", "abcdefgh\x80",
                                    "x",         "abcdefg",   "",         "a\xFF",    "a\x01"};
  Listing l;
  for (std::size_t i = 0; i < names.size(); ++i) l.add(names[i], static_cast<std::int64_t>(i), false);
  l.finish();
  std::vector<std::string> got;
  for (const auto& e : l.entries()) {
    got.emplace_back(e.Name);
    // Each entry keeps its own size through the sort.
    EXPECT_EQ(names[static_cast<std::size_t>(e.Size)], e.Name);
  }
  std::sort(names.begin(), names.end());
  EXPECT_EQ(got, names);
}

TEST(PosixListDir, FailuresLeaveNoEntries) {
  TempTree t;
  t.file("plain", 5);
  Listing l;
  l.add("stale", 1, false);
  l.finish();
  EXPECT_FALSE(listPath(t.path("plain"), l).ok());
  EXPECT_TRUE(l.entries().empty());
  EXPECT_FALSE(listPath(t.path("missing"), l).ok());
  EXPECT_FALSE(listPath("", l).ok());
}

// Below the root no element is followed, however the open is made; the
// root as typed is the user's and is.
TEST(PosixOpenDir, NoLinkBelowTheRootIsFollowed) {
  TempTree t;
  t.dir("r/a/b/c");
  t.dir("out/c");
  ASSERT_EQ(::symlink("../out", t.path("r/l").c_str()), 0);
  ASSERT_EQ(::symlink("../../out", t.path("r/a/m").c_str()), 0);
  ASSERT_EQ(::symlink("r", t.path("typed").c_str()), 0);
  char before[4096];
  ASSERT_NE(::getcwd(before, sizeof before), nullptr);

  FileSystem& fs = realFileSystem();
  Result<DirHandle> root = fs.openDir({}, t.path("typed"));
  ASSERT_TRUE(root.ok()) << root.error().Text;
  const Result<DirId> rootId = fs.dirId(root.value());
  ASSERT_TRUE(rootId.ok());
  const std::string deep = "a/b/c" + std::string(2100, '/') + "/";
  struct Case {
    std::string rel;
    bool opens;
  } cases[] = {
      {"a", true}, {"a/b/c", true}, {deep, true}, {"l", false}, {"a/m", false}, {"a/m/c", false}, {"l/c", false},
  };
  for (const auto& c : cases) {
    for (const bool alone : {false, true}) {
      SCOPED_TRACE(c.rel.substr(0, 12) + (alone ? ", one descriptor at a time" : ", below the root"));
      Result<DirHandle> dir =
          alone ? fs.openDirAlone(t.path("typed"), rootId.value(), c.rel) : fs.openDir(root.value(), c.rel);
      EXPECT_EQ(dir.ok(), c.opens);
      if (dir.ok()) fs.closeDir(dir.value());
      fs.endAlone();
      char after[4096];
      ASSERT_NE(::getcwd(after, sizeof after), nullptr);
      EXPECT_STREQ(after, before);
    }
  }
  fs.closeDir(root.value());
}

// With one descriptor to spare, the working directory holds the walk's
// place: once inside, a swap above the top changes nothing, and the top is
// opened by its path again only if it is still the same directory.
TEST(PosixOpenDir, AloneTheTopIsHeldAndNeverNamedAgainAsAnother) {
  TempTree t;
  t.file("r/top/a/b/f", 1);
  t.dir("r/top/a/c");
  t.dir("r/top/d");
  t.dir("other/top/a/b");
  t.dir("other/top/d");
  const std::string top = t.path("r/top");
  FileSystem& fs = realFileSystem();
  Result<DirHandle> first = fs.openDir({}, top);
  ASSERT_TRUE(first.ok()) << first.error().Text;
  const DirId id = fs.dirId(first.value()).value();
  fs.closeDir(first.value());
  char before[4096];
  ASSERT_NE(::getcwd(before, sizeof before), nullptr);

  auto idOfAlone = [&](const std::string& rel) -> Result<DirId> {
    Result<DirHandle> dir = fs.openDirAlone(top, id, rel);
    if (!dir.ok()) return dir.error();
    Result<DirId> got = fs.dirId(dir.value());
    fs.closeDir(dir.value());
    return got;
  };
  auto idOfPath = [&](const std::string& path) {
    Result<DirHandle> dir = fs.openDir({}, path);
    EXPECT_TRUE(dir.ok()) << path;
    const DirId got = fs.dirId(dir.value()).value();
    fs.closeDir(dir.value());
    return got;
  };
  const DirId b = idOfPath(t.path("r/top/a/b")), c = idOfPath(t.path("r/top/a/c")),
              d = idOfPath(t.path("r/top/d"));
  ASSERT_TRUE(idOfAlone("a/b").ok());
  // Swapped above the top: the walk is inside the real one and stays there.
  ASSERT_EQ(::rename(t.path("r").c_str(), t.path("r.real").c_str()), 0);
  ASSERT_EQ(::symlink("other", t.path("r").c_str()), 0);
  for (const auto& [rel, want] : {std::pair{"a/c", c}, {"d", d}, {"a/b", b}, {"a", idOfPath(t.path("r.real/top/a"))}}) {
    SCOPED_TRACE(rel);
    const Result<DirId> got = idOfAlone(rel);
    ASSERT_TRUE(got.ok()) << got.error().Text;
    EXPECT_EQ(got.value(), want);
  }
  // Named again by its path, the top is now another directory.
  EXPECT_TRUE(fs.endAlone());
  char after[4096];
  ASSERT_NE(::getcwd(after, sizeof after), nullptr);
  EXPECT_STREQ(after, before);
  const Result<DirId> lost = idOfAlone("a/b");
  ASSERT_FALSE(lost.ok());
  EXPECT_EQ(lost.error().Code, kRootReplaced);
  EXPECT_EQ(lost.error().Text, "open " + top + ": no longer the directory the scan started in");
  fs.endAlone();
}

TEST(PosixListDir, GivesUpBetweenSystemCallsButNeverOnAnEmptyDirectory) {
  TempTree t;
  for (int i = 0; i < 50; ++i) t.file("many/f" + std::to_string(i), i);
  t.dir("many/sub");
  t.dir("empty");
  FileSystem& fs = realFileSystem();
  struct Case {
    const char* dir;
    int answerTrueAfter;  // asks answered "go on" before the first "give up"
    ListEnd end;
    std::size_t entries;
  } cases[] = {
      {"many", 1000, ListEnd::Complete, 51},
      {"many", 3, ListEnd::GaveUp, 0},
      {"many", 0, ListEnd::GaveUp, 0},
      {"empty", 0, ListEnd::Complete, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.dir) + " " + std::to_string(c.answerTrueAfter));
    Result<DirHandle> dir = fs.openDir({}, t.path(c.dir));
    ASSERT_TRUE(dir.ok());
    int asked = 0;
    auto overTime = [&] { return asked++ >= c.answerTrueAfter; };
    Listing l;
    const Result<ListEnd> end = fs.listDir(dir.value(), t.path(c.dir), l, GiveUp(overTime));
    fs.closeDir(dir.value());
    ASSERT_TRUE(end.ok());
    EXPECT_EQ(end.value(), c.end);
    EXPECT_EQ(l.entries().size(), c.entries);
    // Given up at the first ask that said so, not at the end of the listing.
    if (c.end == ListEnd::GaveUp) {
      EXPECT_EQ(asked, c.answerTrueAfter + 1);
    }
  }
}

// The descriptors this process has open, whatever a handle holds.
int openDescriptors() {
  int n = 0;
  for (int fd = 0; fd < 65536; ++fd) n += ::fcntl(fd, F_GETFD) != -1;
  return n;
}

// Runs, gaps, single ones and more than one group's worth: every directory
// given is closed, and one lying between them stays open and readable.
TEST(PosixCloseDirs, ClosesExactlyTheGivenDirectories) {
  TempTree t;
  t.file("d/f", 5);
  FileSystem& fs = realFileSystem();
  const int before = openDescriptors();
  std::vector<DirHandle> dirs, keep;
  for (int i = 0; i < 150; ++i) {
    Result<DirHandle> d = fs.openDir({}, t.path("d"));
    ASSERT_TRUE(d.ok());
    // Every seventh is kept open, splitting the numbers into runs.
    (i % 7 == 3 ? keep : dirs).push_back(d.value());
  }
  ASSERT_EQ(openDescriptors(), before + 150);
  std::reverse(dirs.begin(), dirs.end());
  fs.closeDirs(dirs);
  EXPECT_EQ(openDescriptors(), before + static_cast<int>(keep.size()));
  Listing l;
  for (const DirHandle d : keep) {
    const Result<ListEnd> end = fs.listDir(d, t.path("d"), l, GiveUp());
    EXPECT_TRUE(end.ok() && l.entries().size() == 1);
    fs.closeDir(d);
  }
  fs.closeDirs({});
  EXPECT_EQ(openDescriptors(), before);
}

TEST(PosixStatus, ExistsAndMissing) {
  TempTree t;
  EXPECT_EQ(realFileSystem().status("/"), PathStatus::Exists);
  EXPECT_EQ(realFileSystem().status(t.root()), PathStatus::Exists);
  EXPECT_EQ(realFileSystem().status(t.path("nope")), PathStatus::Missing);
}

}  // namespace
}  // namespace heftscan
