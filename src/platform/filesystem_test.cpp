#include "platform/filesystem.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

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

TEST(PosixStatus, ExistsAndMissing) {
  TempTree t;
  EXPECT_EQ(realFileSystem().status("/"), PathStatus::Exists);
  EXPECT_EQ(realFileSystem().status(t.root()), PathStatus::Exists);
  EXPECT_EQ(realFileSystem().status(t.path("nope")), PathStatus::Missing);
}

}  // namespace
}  // namespace heftscan
