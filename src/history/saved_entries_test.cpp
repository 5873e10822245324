/*
 * Checks what a save writes when part of the run was not measured. The test for lying below an
 * unmeasured directory is tried alone first, with one directory per case and then with many. After
 * that, whole saves are run: a previous history is loaded into a PrevData, merged with the run's
 * list by SavedEntries and drained through next into plain pairs. The run lists must be sorted by
 * size, largest first, because the merge compares only the front of each sequence.
 */
#include "history/saved_entries.h"

#include <algorithm>
#include <cstdint>
#include <gtest/gtest.h>
#include <string>
#include <utility>
#include <vector>

#include "common/text.h"

namespace heftscan {
namespace {

TEST(UnmeasuredDirs, BelowIsElementWiseInTheWalksStyle) {
  struct Case {
    PathStyle style;
    const char* dir;  // as the walk recorded it
    std::vector<std::pair<const char*, bool>> paths;
  } cases[] = {
      {PathStyle::Posix, "/a",
       {{"/a/b", true}, {"/a/b/c", true}, {"/a/./b", true}, {"/a//b", true}, {"/ab", false},
        {"/a", false}, {"/a/", false}, {"/a//", false}, {"/a/.", false}, {"/a/../b", false},
        {"/", false}, {"/b/a/x", false}, {"a/b", false}, {"", false}}},
      {PathStyle::Posix, "/",
       {{"/x", true}, {"/x/y", true}, {"/", false}, {"//", false}, {"x", false}}},
      // A root kept as typed: its children join to its cleaned form.
      {PathStyle::Posix, "/data/", {{"/data/x", true}, {"/data/", false}, {"/data", false}}},
      {PathStyle::Posix, "./w/", {{"w/d", true}, {"w", false}, {"./w/", false}, {"wd", false}}},
      {PathStyle::Posix, ".",
       {{"x", true}, {"x/y", true}, {"./x", true}, {".", false}, {"./", false}, {"..", false},
        {"../x", false}, {"/x", false}, {"", false}}},
      {PathStyle::Posix, "", {{"x", true}, {".", false}}},
      {PathStyle::Posix, "..", {{"../x", true}, {"../../x", true}, {"..", false}, {"x", false}}},
      // As the history stores it: each byte that is not valid UTF-8 as U+FFFD.
      {PathStyle::Posix, "/d/caf\xe9", {{"/d/caf\xef\xbf\xbd/x", true}, {"/d/caf/x", false}}},
      {PathStyle::Windows, "C:\\",
       {{"C:\\x", true}, {"C:\\x\\y", true}, {"C:/x", true}, {"C:\\", false}, {"C:x", false},
        {"D:\\x", false}}},
      {PathStyle::Windows, "C:",
       {{"C:x", true}, {"C:x\\y", true}, {"C:\\x", false}, {"C:", false}}},
      {PathStyle::Windows, "C:/data/",
       {{"C:\\data\\x", true}, {"C:/data/x", true}, {"C:\\database", false},
        {"C:\\data\\", false}}},
      {PathStyle::Windows, "\\\\srv\\share",
       {{"\\\\srv\\share\\x", true}, {"\\\\srv\\sharex", false}, {"\\\\srv\\share", false}}},
      {PathStyle::Windows, ".",
       {{"x", true}, {"x\\y", true}, {"C:x", false}, {"\\x", false}, {"..\\x", false}}},
  };
  for (const auto& c : cases) {
    UnmeasuredDirs dirs(c.style);
    EXPECT_TRUE(dirs.empty());
    dirs.add(c.dir);
    // "." and the empty path add no start and only set the current-folder flag, so empty() has to
    // look at both.
    EXPECT_FALSE(dirs.empty());
    // For "/a" the one start is "/a/", three bytes long. "/a/b" has a separator at byte 3, the
    // prefix matches and "b" is left, so it is below. "/ab" has its only separator at byte 1,
    // where no start ends. "/a/" matches in length but leaves nothing, so it is the directory
    // itself.
    for (const auto& [path, below] : c.paths) {
      SCOPED_TRACE(std::string(c.dir) + " and " + path);
      EXPECT_EQ(dirs.below(path), below);
    }
  }
}

TEST(UnmeasuredDirs, ManyDirectoriesOfManyLengths) {
  // Siblings of 40 lengths, every other one not measured; the table grows
  // several times.
  UnmeasuredDirs dirs(PathStyle::Posix);
  std::vector<std::string> added, others;
  // Lengths repeat after 40 steps and letters after 26, the pair only after 520, so the 400 names
  // all differ. Even i gives odd lengths ("/t/da"), odd i even ones ("/t/dbb").
  for (int i = 0; i < 400; ++i) {
    const std::string path =
        "/t/d" + std::string(static_cast<std::size_t>(i % 40 + 1), static_cast<char>('a' + i % 26));
    (i % 2 == 0 ? added : others).push_back(path);
  }
  for (const std::string& a : added) dirs.add(a);
  for (const std::string& a : added) {
    SCOPED_TRACE(a);
    EXPECT_TRUE(dirs.below(a + "/x"));
    EXPECT_TRUE(dirs.below(a + "/x/y"));
    EXPECT_FALSE(dirs.below(a));
    EXPECT_FALSE(dirs.below(a + "~/x"));
  }
  // The added starts are 6, 8, up to 44 bytes long. "/t/dbb/" has 7, so these paths are turned
  // down by the length table before a prefix is hashed.
  for (const std::string& o : others) {
    SCOPED_TRACE(o);
    const bool alsoAdded = std::find(added.begin(), added.end(), o) != added.end();
    EXPECT_EQ(dirs.below(o + "/x"), alsoAdded);
  }
  EXPECT_FALSE(dirs.below("/t/x"));
  EXPECT_FALSE(dirs.below("/t"));
}

// The defaults describe a directory that was read in full. SavedEntries and allMeasured look at
// Measured and not at Skipped, so a skipped record may still count as measured.
FolderSize record(std::string path, std::int64_t size, bool measured = true, bool skipped = false) {
  FolderSize r;
  r.Path = std::move(path);
  r.Size = size;
  r.Skipped = skipped;
  r.Measured = measured;
  return r;
}

using Entries = std::vector<std::pair<std::string, std::int64_t>>;

Entries saved(const std::vector<FolderSize>& folders, const Entries& previous,
              PathStyle style = PathStyle::Posix) {
  PrevData prev(style);
  for (const auto& [path, size] : previous) prev.set(path, size);
  // The entries refer to the list and hand out views into it or into their own text, so both stay
  // alive through the loop and each path is copied.
  SavedEntries entries(folders, prev, style);
  Entries out;
  HistoryEntry e;
  while (entries.next(e)) out.emplace_back(e.Path, e.Size);
  return out;
}

// Lists are sorted by Size, as the walk hands them out; at equal saved
// sizes this run's records that kept their place come first.
TEST(SavedEntries, WhatWasNotMeasuredKeepsItsPreviousSizeAndWhatLiesBelow) {
  struct Case {
    const char* name;
    // Sorted by this run's Size; a record whose previous size differs is taken out of this order
    // and merged back by the saved one.
    std::vector<FolderSize> folders;
    Entries previous, want;
  } cases[] = {
      {"interrupted: queued directories and what lies below them",
       {record("/r", 10), record("/r/a", 5), record("/r/b", 0, false), record("/r/c", 0, false)},
       {{"/r", 10},
        {"/r/a", 4},
        {"/r/b", 7},
        {"/r/b/x", 3},
        {"/r/b/x/y", 0},
        {"/r/bb", 4},
        {"/elsewhere", 9},
        {"/r/a/gone", 2}},
       {{"/r", 10}, {"/r/b", 7}, {"/r/a", 5}, {"/r/b/x", 3}, {"/r/c", 0}, {"/r/b/x/y", 0}}},
      {"given up at the time limit: the previous size, else the partial one",
       {record("/r", 9), record("/r/slow", 6, false, true), record("/r/new", 2, false, true)},
       {{"/r", 9}, {"/r/slow", 20}, {"/r/slow/in", 1}},
       {{"/r/slow", 20}, {"/r", 9}, {"/r/new", 2}, {"/r/slow/in", 1}}},
      {"excluded: as this run has it, nothing below carried",
       {record("/r", 1), record("/r/tmp", 0, true, true)},
       {{"/r", 1}, {"/r/tmp", 8}, {"/r/tmp/x", 8}},
       {{"/r", 1}, {"/r/tmp", 0}}},
      {"stopped before the root was read: the whole history below it",
       {record("/r", 0, false)},
       {{"/r/a/b", 6}, {"/r/a", 5}, {"/r", 0}, {"/other", 1}, {"/r2/x", 1}},
       {{"/r/a/b", 6}, {"/r/a", 5}, {"/r", 0}}},
      {"no previous history",
       {record("/r", 3), record("/r/a", 1, false, true), record("/r/b", 0, false)},
       {},
       {{"/r", 3}, {"/r/a", 1}, {"/r/b", 0}}},
      {"a root of /",
       {record("/", 0, false)},
       {{"/", 4}, {"/usr", 3}, {"/usr/lib", 2}, {"rel", 1}},
       {{"/", 4}, {"/usr", 3}, {"/usr/lib", 2}}},
      {"a root of .",
       {record("b", 2), record(".", 1), record("a", 0, false)},
       {{".", 1}, {"a", 5}, {"a/x", 5}, {"ab", 1}, {"../up", 9}, {"/abs", 9}},
       {{"a", 5}, {"a/x", 5}, {"b", 2}, {".", 1}}},
  };
  // In the first case "/r/b" moves from 0 to 7, while "/r/c" has no previous size and keeps its
  // place. The moved side is then b 7, x 3, y 0 and the records are r 10, a 5, c 0. The merge
  // gives 10, 7, 5, 3, then c before y, since a record wins a tie. "/r/bb" and "/r/a/gone" lie
  // below nothing unmeasured and are dropped.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(saved(c.folders, c.previous), c.want);
  }
}

TEST(SavedEntries, WindowsPaths) {
  const std::vector<FolderSize> folders = {record("C:/data/", 5), record("C:\\data\\a", 0, false),
                                           record("C:\\data\\ab", 1)};
  // The last path is one element below "C:\data" to PrevData, which splits only at '\', but the
  // test for lying below also takes '/' as a separator, so it is carried, spelled as stored.
  // "ab\y" is dropped because "ab" was measured.
  const Entries previous = {
      {"C:\\data\\a", 7}, {"C:\\data\\a\\x", 3}, {"C:\\data\\ab\\y", 2}, {"C:\\data\\a/odd", 1}};
  EXPECT_EQ(saved(folders, previous, PathStyle::Windows), (Entries{{"C:\\data\\a", 7},
                                                                   {"C:/data/", 5},
                                                                   {"C:\\data\\a\\x", 3},
                                                                   {"C:\\data\\ab", 1},
                                                                   {"C:\\data\\a/odd", 1}}));
}

TEST(SavedEntries, ANameStoredAlikeIsNotWrittenTwice) {
  // "caf\xe9" was not read; its sibling "caf\xe8", stored alike, was, with
  // a child that the previous history holds below the first.
  const std::vector<FolderSize> folders = {record("/d/caf\xe8/x", 2), record("/d", 1),
                                           record("/d/caf\xe8", 1), record("/d/caf\xe9", 0, false)};
  // Looked up as stored, "caf\xe9" finds the 5. Both children are below it and would be carried,
  // but x is stored like the listed "caf\xe8/x" and is left out, so its 7 gives way to this run's
  // 2, while y keeps its 8.
  const Entries previous = {
      {"/d/caf\xef\xbf\xbd", 5}, {"/d/caf\xef\xbf\xbd/x", 7}, {"/d/caf\xef\xbf\xbd/y", 8}};
  const Entries got = saved(folders, previous);
  EXPECT_EQ(got, (Entries{{"/d/caf\xef\xbf\xbd/y", 8},
                          {"/d/caf\xe9", 5},
                          {"/d/caf\xe8/x", 2},
                          {"/d", 1},
                          {"/d/caf\xe8", 1}}));
  std::size_t xs = 0;
  // Compared in stored form, because the entry from the list still has its raw byte here.
  for (const auto& [path, size] : got) xs += replaceInvalidUtf8(path) == "/d/caf\xef\xbf\xbd/x";
  EXPECT_EQ(xs, 1u);
}

TEST(SavedEntries, AllMeasuredOnlyWhenEveryRecordIs) {
  EXPECT_TRUE(allMeasured({}));
  // The second record is skipped yet measured, as an excluded directory is, and does not make the
  // list incomplete.
  EXPECT_TRUE(allMeasured({record("/r", 1), record("/r/tmp", 0, true, true)}));
  EXPECT_FALSE(allMeasured({record("/r", 1), record("/r/a", 0, false)}));
}

}  // namespace
}  // namespace heftscan
