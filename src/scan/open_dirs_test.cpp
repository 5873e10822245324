#include "scan/open_dirs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "scan/bfs_scan.h"
#include "support/fake_filesystem.h"

namespace heftscan {
namespace {

using testing::FakeEntry;
using testing::FakeFileSystem;
using namespace std::chrono_literals;

// A root with `fan` subdirectories, each holding `fan` more with one file.
void addFan(FakeFileSystem& fs, const std::string& root, int fan) {
  std::vector<FakeEntry> top{{"f.txt", 1}};
  for (int i = 0; i < fan; ++i) {
    const std::string a = "a" + std::to_string(i);
    top.push_back({a, 0, true});
    std::vector<FakeEntry> mid;
    for (int j = 0; j < fan; ++j) {
      const std::string b = "b" + std::to_string(j);
      mid.push_back({b, 0, true});
      fs.addDir(root + "/" + a + "/" + b, {{"x.c", i * 100 + j}});
    }
    fs.addDir(root + "/" + a, mid);
  }
  fs.addDir(root, top);
}

struct Summary {
  std::vector<std::pair<std::string, std::int64_t>> records;
  std::vector<std::string> listed;
};

Summary walk(FakeFileSystem& fs, const std::string& root) {
  StopRequest stop;
  BoundedQueue<progressUpdate> queue(1 << 16);
  Summary s;
  for (const auto& r : bfsScan(stop, root, {}, 1h, queue, fs)) {
    EXPECT_FALSE(r.Skipped) << r.Path;
    s.records.emplace_back(r.Path, r.Size);
  }
  s.listed = fs.listed();
  return s;
}

TEST(OpenDirs, ChildrenOpenBelowTheirParentAndNothingStaysOpen) {
  FakeFileSystem fs;
  addFan(fs, "/r", 3);
  const Summary s = walk(fs, "/r");
  EXPECT_EQ(s.records.size(), 13u);
  ASSERT_EQ(fs.opened().size(), 13u);
  EXPECT_EQ(fs.opened()[0], (std::pair<std::string, std::string>{"", "/r"}));
  for (std::size_t i = 1; i < fs.opened().size(); ++i) {
    // One name below an open parent, never a path resolved again.
    EXPECT_EQ(fs.opened()[i].second.find('/'), std::string::npos) << fs.opened()[i].second;
  }
  EXPECT_EQ(fs.openNow(), 0u);
  EXPECT_EQ(fs.misuses(), 0u);
  // With a budget of two nothing waits to be closed: at most the root, the
  // parent whose children are being taken, and the child being listed.
  FakeFileSystem tight;
  addFan(tight, "/r", 3);
  tight.setBudget(2);
  walk(tight, "/r");
  EXPECT_EQ(tight.openPeak(), 3u);
  EXPECT_EQ(tight.openNow(), 0u);
}

// Closes wait in groups of up to a quarter of the budget, which count
// against it; every directory is closed once, by the end of the walk.
TEST(OpenDirs, ClosesGoTogetherWithinTheBudget) {
  struct Case {
    std::size_t budget, group;
  } cases[] = {{64, 16}, {400, 64}, {8, 2}, {3, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.budget);
    FakeFileSystem fs;
    addFan(fs, "/r", 12);
    fs.setBudget(c.budget);
    walk(fs, "/r");
    std::size_t closed = 0, largest = 0;
    for (const std::size_t n : fs.closeGroups()) {
      closed += n;
      largest = std::max(largest, n);
    }
    // The root is closed on its own when the walk ends; all else in groups.
    EXPECT_EQ(closed + 1, fs.opened().size());
    EXPECT_EQ(largest, c.group);
    EXPECT_LE(fs.openPeak(), c.budget + 1);
    EXPECT_EQ(fs.openNow(), 0u);
    EXPECT_EQ(fs.misuses(), 0u);
  }
}

TEST(OpenDirs, SameWalkUnderAnyBudgetOrDescriptorLimit) {
  FakeFileSystem plain;
  addFan(plain, "/r", 6);
  const Summary want = walk(plain, "/r");
  ASSERT_EQ(want.records.size(), 43u);

  struct Case {
    const char* name;
    std::size_t budget, limit;
  } cases[] = {
      {"budget of two", 2, static_cast<std::size_t>(-1)},
      {"budget of three", 3, static_cast<std::size_t>(-1)},
      {"limit below the budget", 64, 3},
      {"limit of two", 64, 2},
      {"limit of one", 64, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeFileSystem fs;
    addFan(fs, "/r", 6);
    fs.setBudget(c.budget);
    fs.setOpenLimit(c.limit);
    const Summary got = walk(fs, "/r");
    EXPECT_EQ(got.records, want.records);
    EXPECT_EQ(got.listed, want.listed);
    EXPECT_LE(fs.openPeak(), std::min(c.limit, c.budget + 1));
    EXPECT_EQ(fs.openNow(), 0u);
    EXPECT_EQ(fs.misuses(), 0u);
    if (c.limit < 64) {
      EXPECT_GT(fs.refusedForLimit(), 0u);
    }
    // One descriptor is too few to open below a held one: every directory
    // after the root comes from the top, one handle at a time.
    EXPECT_EQ(fs.openedAlone(), c.limit == 1 ? want.listed.size() - 1 : 0u);
  }
}

TEST(OpenDirs, PastTheBudgetOpensFromTheNearestHeldAncestor) {
  FakeFileSystem fs;
  addFan(fs, "/r", 3);
  fs.setBudget(2);
  walk(fs, "/r");
  // /r/a0 is held (with the root, the budget); /r/a1 and /r/a2 are not, so
  // their children open from the root with two elements.
  std::vector<std::string> fromRoot;
  for (const auto& [base, rel] : fs.opened())
    if (base == "/r" && rel.find('/') != std::string::npos) fromRoot.push_back(rel);
  EXPECT_EQ(fromRoot, (std::vector<std::string>{"a1/b0", "a1/b1", "a1/b2", "a2/b0", "a2/b1", "a2/b2"}));
}

TEST(OpenDirs, NoDescriptorAtAllSkipsFromThenOnAndSaysSo) {
  struct Case {
    const char* name;
    std::size_t freeAfter;  // opens that succeed before none is left
    std::size_t records, skipped;
  } cases[] = {
      {"not even the root", 0, 1, 1},
      // a1..a5 and the six below a0: a skipped directory queues nothing.
      {"the root and one child, then none", 2, 13, 11},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeFileSystem fs;
    addFan(fs, "/r", 6);
    std::size_t opens = 0;
    // The root's listing and each child's take one; past `freeAfter` the
    // system has nothing left for anyone.
    for (const char* at : {"/r", "/r/a0"})
      fs.onList(at, [&] {
        if (++opens >= c.freeAfter) fs.setOpenLimit(0);
      });
    if (c.freeAfter == 0) fs.setOpenLimit(0);
    StopRequest stop;
    BoundedQueue<progressUpdate> queue(1 << 16);
    ScanNotes notes;
    const auto list = bfsScan(stop, "/r", {}, 1h, queue, fs, &notes);
    std::size_t skipped = 0;
    for (const auto& r : list) skipped += r.Skipped ? 1 : 0;
    EXPECT_EQ(list.size(), c.records);
    EXPECT_EQ(skipped, c.skipped);
    ASSERT_TRUE(notes.OutOfDescriptors.has_value());
    EXPECT_TRUE(notes.OutOfDescriptors->OutOfHandles);
    EXPECT_EQ(notes.RootError.has_value(), c.freeAfter == 0);
    EXPECT_EQ(fs.openNow(), 0u);
    EXPECT_EQ(fs.misuses(), 0u);
  }
}

// The root swapped for another directory mid-walk: a walk that holds it
// never notices; one that must name it again by its path finds it changed,
// says so, and reads nothing more through it. What it could not read is
// skipped and not measured, so the history keeps what it had.
TEST(OpenDirs, TheRootNamedAgainMustStillBeTheSameDirectory) {
  struct Case {
    const char* name;
    std::size_t limit;
    const char* when;  // the listing during which the root is replaced
    bool noticed;
    std::size_t records;  // a directory that could not be read queues nothing
  } cases[] = {
      {"held for the whole walk", static_cast<std::size_t>(-1), "/r/a1", false, 21},
      {"closed for want of a descriptor and opened again", 1, "/r", true, 5},
      {"one descriptor, stepping alone", 1, "/r/a1", true, 13},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeFileSystem fs;
    addFan(fs, "/r", 4);
    fs.setOpenLimit(c.limit);
    fs.onList(c.when, [&] { fs.replaceDir("/r"); });
    StopRequest stop;
    BoundedQueue<progressUpdate> queue(1 << 16);
    ScanNotes notes;
    const auto list = bfsScan(stop, "/r", {}, 1h, queue, fs, &notes);
    EXPECT_EQ(list.size(), c.records);
    std::size_t skipped = 0;
    for (const auto& r : list) {
      SCOPED_TRACE(r.Path);
      skipped += r.Skipped ? 1 : 0;
      EXPECT_EQ(r.Measured, !r.Skipped);
    }
    EXPECT_EQ(notes.RootReplaced.has_value(), c.noticed);
    EXPECT_EQ(skipped > 0, c.noticed);
    if (c.noticed) {
      EXPECT_EQ(notes.RootReplaced->Text, "open /r: no longer the directory the scan started in");
    }
    EXPECT_FALSE(notes.OutOfDescriptors);
    EXPECT_FALSE(notes.RootError);
    EXPECT_EQ(fs.openNow(), 0u);
    EXPECT_EQ(fs.misuses(), 0u);
  }
}

TEST(OpenDirs, StopLeavesNothingOpen) {
  FakeFileSystem fs;
  addFan(fs, "/r", 4);
  StopRequest stop;
  BoundedQueue<progressUpdate> queue(1 << 16);
  fs.onList("/r/a1", [&] { stop.raise(); });
  const auto list = bfsScan(stop, "/r", {}, 1h, queue, fs);
  // The root, its four children and the children of the two listed.
  EXPECT_EQ(list.size(), 13u);
  EXPECT_EQ(fs.openNow(), 0u);
  EXPECT_EQ(fs.misuses(), 0u);
}

}  // namespace
}  // namespace heftscan
