/*
 * Runs bfsScan over an in-memory file tree and checks the records, the progress updates, the notes
 * and the order of listings it leaves behind. Most tests build a Walk, fill its file system, then
 * call run(), and read the queue and the notes after the walk has ended. Time comes from two
 * clocks that advance on each reading, so a slow directory is a matter of how many times the walk
 * looks at the clock. Both clocks keep their state in static members, because ScanClock takes a
 * plain function pointer; that state has to be set back before each walk.
 */
#include "scan/bfs_scan.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <deque>
#include <iterator>
#include <limits>
#include <map>

#include "categories/categories.h"
#include "support/fake_filesystem.h"
#include "support/lookups.h"

namespace heftscan {
namespace {

using testing::FakeEntry;
using testing::FakeFileSystem;
using testing::totalsOf;
using namespace std::chrono_literals;

// Every reading moves time on by `Step`.
struct SteppingClock {
  // The time handed out last. It starts from zero for each run, so a test can read it after the
  // walk to learn how much time the walk consumed.
  static inline std::chrono::nanoseconds Now{0};
  static inline std::chrono::nanoseconds Step{0};
  static std::chrono::steady_clock::time_point now() {
    // The step is added before the value is returned: with a step of 1s the first reading, which
    // starts a directory's time, gives 1s and the next gives 2s, an elapsed time of one step.
    Now += Step;
    return std::chrono::steady_clock::time_point(Now);
  }
};

// One walk with everything it needs. Tests make a new one for each case, so that directories, a
// raised stop, queued updates and notes do not carry over into the next case.
struct Walk {
  FakeFileSystem fs;
  StopRequest stop;
  // The walk runs in the test's own thread and nothing takes updates out until it has returned, so
  // the queue must have room for one update per listed directory.
  BoundedQueue<progressUpdate> queue{1 << 20};
  std::vector<std::string> excludes;
  ScanNotes notes;

  // With the default step of zero no time passes at all, so the time limit plays no part unless a
  // test passes both a threshold and a step.
  std::vector<FolderSize> run(const std::string& root, std::chrono::nanoseconds threshold = 1h,
                              std::chrono::nanoseconds step = 0ns) {
    SteppingClock::Now = 0ns;
    SteppingClock::Step = step;
    // Only the time function is replaced. The count of continues stays the process's own, so a
    // test that needs to move it passes its own ScanClock to bfsScan.
    return bfsScan(stop, root, excludes, threshold, queue, fs, &notes, ScanClock{&SteppingClock::now});
  }
  // Call it after run(). The deadline is the present moment because the walk is over and no
  // further update will arrive that would be worth waiting for.
  std::vector<progressUpdate> updates() {
    std::deque<progressUpdate> got;
    queue.receiveUntil(std::chrono::steady_clock::now(), got);
    return {got.begin(), got.end()};
  }
};

// The map points into `list`, which must outlive it and stay unchanged; a temporary list would
// leave the pointers dangling. Two records with the same path would share one key, so the map
// would then be smaller than the list.
std::map<std::string, const FolderSize*> byPath(const std::vector<FolderSize>& list) {
  std::map<std::string, const FolderSize*> m;
  for (const auto& r : list) m[r.Path] = &r;
  return m;
}

TEST(BfsScan, OwnSizesCategoriesAndOrder) {
  Walk w;
  // The names are given out of order on purpose: "sub" stands before "empty" here, yet the walk
  // must list "empty" first.
  w.fs.addDir("/data", {{"b.txt", 100}, {"a.go", 10}, {"sub", 0, true}, {"empty", 0, true}});
  w.fs.addDir("/data/sub", {{"x.png", 5000}, {"y.PNG", 1}, {"z", 0}});
  w.fs.addDir("/data/empty", {});
  const auto list = w.run("/data");

  // Records are ordered by size, not by visit: 5001 for /data/sub, then 100 + 10 = 110 for /data,
  // then 0. A parent's size leaves out what lies in its subdirectories.
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0].Path, "/data/sub");
  EXPECT_EQ(list[0].Size, 5001);
  EXPECT_EQ(list[1].Path, "/data");
  EXPECT_EQ(list[1].Size, 110);
  EXPECT_EQ(list[2].Path, "/data/empty");
  EXPECT_EQ(list[2].Size, 0);
  // No file means no category at all, unlike a directory whose files are empty, where the category
  // is present with a total of 0.
  EXPECT_TRUE(totalsOf(list[2].FileTypes).empty());

  // 5000 + 1: the extension's case does not matter, so y.PNG counts with x.png.
  EXPECT_EQ(totalsOf(list[0].FileTypes)[kImage], 5001);
  EXPECT_TRUE(totalsOf(list[0].FileTypes).count(kOther));  // a zero-size file still counts its category
  EXPECT_EQ(totalsOf(list[0].FileTypes)[kOther], 0);
  EXPECT_EQ(totalsOf(list[1].FileTypes)[kDocument], 100);
  EXPECT_EQ(totalsOf(list[1].FileTypes)[kCode], 10);
  for (const auto& r : list) EXPECT_FALSE(r.Skipped) << r.Path;

  // Breadth-first, children in name order; each listed directory reports once.
  EXPECT_EQ(w.fs.listed(), (std::vector<std::string>{"/data", "/data/empty", "/data/sub"}));
  // Updates follow the walk's order and carry running totals: 110 after /data, still 110 after
  // /data/empty, and 110 + 5001 = 5111 after /data/sub.
  const auto ups = w.updates();
  ASSERT_EQ(ups.size(), 3u);
  EXPECT_EQ(ups[0].CurrentDir, "/data");
  EXPECT_EQ(ups[0].NumDirs, 1);
  EXPECT_EQ(ups[0].BytesTotal, 110);
  EXPECT_EQ(ups[2].CurrentDir, "/data/sub");
  EXPECT_EQ(ups[2].NumDirs, 3);
  EXPECT_EQ(ups[2].BytesTotal, 5111);
}

// The root's record keeps the spelling the caller used, while its children are joined to the
// cleaned form: "a//b/../c" stays as it is, but its child becomes "a/c/src". Under "." the child
// is plain "src".
TEST(BfsScan, RootKeptAsGivenChildrenCleaned) {
  struct Case {
    std::string root, child;
  } cases[] = {
      {".", "src"}, {"/", "/src"}, {"/data/", "/data/src"}, {"a//b/../c", "a/c/src"}, {"./x/.", "x/src"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.root);
    Walk w;
    w.fs.addDir(c.root, {{"src", 0, true}});
    w.fs.addDir(c.child, {{"f.c", 1}});
    const auto list = w.run(c.root);
    const auto m = byPath(list);
    ASSERT_EQ(list.size(), 2u);
    ASSERT_TRUE(m.count(c.root));
    ASSERT_TRUE(m.count(c.child));
    EXPECT_EQ(m.at(c.child)->Size, 1);
  }
}

TEST(BfsScan, EveryRecordHasItsFullPathAndEachPathOneRecord) {
  {
    SCOPED_TRACE("grandchildren of an uncleaned root");
    // The root's odd spelling must not leak further down: "w/d/k" is built through "w/d", with
    // neither the leading "./" nor a doubled slash.
    Walk w;
    w.fs.addDir("./w/", {{"d", 0, true}, {"e", 0, true}});
    w.fs.addDir("w/d", {{"k", 0, true}});
    w.fs.addDir("w/d/k", {{"f.txt", 3}});
    w.fs.addDir("w/e", {});
    const auto list = w.run("./w/");
    const auto m = byPath(list);
    ASSERT_EQ(list.size(), 4u);
    ASSERT_TRUE(m.count("./w/"));
    ASSERT_TRUE(m.count("w/d/k"));
    EXPECT_EQ(m.at("w/d/k")->Size, 3);
  }
  {
    SCOPED_TRACE("a name listed twice");
    // A directory that changes while it is read may show a name twice: it
    // is still one directory, listed and counted once.
    Walk w;
    w.fs.addDir("/r", {{"d", 0, true}, {"d", 0, true}, {"f", 4}, {"f", 4}});
    w.fs.addDir("/r/d", {{"k", 0, true}, {"f", 1}});
    w.fs.addDir("/r/d/k", {{"g", 2}});
    const auto list = w.run("/r");
    const auto m = byPath(list);
    ASSERT_EQ(list.size(), 3u);
    // The repeated file counts once too: 4, not 8. The final progress total below is then 4 + 1 +
    // 2 = 7.
    EXPECT_EQ(m.at("/r")->Size, 4);
    EXPECT_EQ(m.at("/r/d")->Size, 1);
    EXPECT_EQ(m.at("/r/d/k")->Size, 2);
    EXPECT_EQ(w.fs.listed(), (std::vector<std::string>{"/r", "/r/d", "/r/d/k"}));
    const auto ups = w.updates();
    ASSERT_EQ(ups.size(), 3u);
    EXPECT_EQ(ups.back().NumDirs, 3);
    EXPECT_EQ(ups.back().BytesTotal, 7);
  }
  {
    SCOPED_TRACE("a deep chain");
    Walk w;
    std::string path = "/c";
    // Builds 300 nested directories with one byte of files in each. The one added after the loop
    // holds 5 bytes, so the deepest record has to sort first, and its path shows that 300 names
    // were joined correctly.
    for (int i = 0; i < 300; ++i) {
      w.fs.addDir(path, {{"n", 0, true}, {"f", 1}});
      path += "/n";
    }
    w.fs.addDir(path, {{"last", 5}});
    const auto list = w.run("/c");
    ASSERT_EQ(list.size(), 301u);
    EXPECT_EQ(list[0].Path, path);
    EXPECT_EQ(list[0].Size, 5);
  }
}

TEST(BfsScan, ExcludedDirectoriesAreRecordedSkippedAndNotListed) {
  {
    SCOPED_TRACE("excluded root");
    // No excludes are given here: "tmp" and "VAR" match built-in names, compared without regard to
    // case, and for a root the last element of its path is what gets tested.
    for (std::string root : {"/srv/tmp", "/srv/VAR"}) {
      Walk w;
      w.fs.addDir(root, {{"f", 10}});
      const auto list = w.run(root);
      ASSERT_EQ(list.size(), 1u);
      EXPECT_TRUE(list[0].Skipped);
      EXPECT_FALSE(list[0].Measured);  // not read, so the history keeps its size
      EXPECT_EQ(list[0].Size, 0);
      EXPECT_TRUE(w.fs.listed().empty());
      // An excluded directory leaves the loop before the progress update is sent, so even a walk
      // that consists of nothing else reports nothing.
      EXPECT_TRUE(w.updates().empty());
    }
  }
  {
    SCOPED_TRACE("empty exclude string");
    Walk w;
    w.excludes = {""};
    w.fs.addDir("/srv", {{"f", 10}});
    const auto list = w.run("/srv");
    ASSERT_EQ(list.size(), 1u);
    EXPECT_TRUE(list[0].Skipped);
  }
  {
    // Below a root of "." the paths start without it, and each sibling's
    // path is its own: the exclusion sees "bb", not a mix with "aa".
    SCOPED_TRACE("relative root");
    Walk w;
    w.excludes = {"bb"};
    w.fs.addDir(".", {{"aa", 0, true}, {"bb", 0, true}, {"cc", 0, true}});
    w.fs.addDir("aa", {});
    w.fs.addDir("bb", {{"f", 1}});
    w.fs.addDir("cc", {{"f", 2}});
    const auto list = w.run(".");
    const auto m = byPath(list);
    ASSERT_EQ(m.size(), 4u);
    EXPECT_TRUE(m.at("bb")->Skipped);
    EXPECT_EQ(m.at("cc")->Size, 2);
    std::vector<std::string> shown;
    for (const auto& u : w.updates()) shown.push_back(u.CurrentDir);
    EXPECT_EQ(shown, (std::vector<std::string>{".", "aa", "cc"}));
  }
  {
    // Below the root the walk tests each directory's own name.
    SCOPED_TRACE("built-in names below the root");
    Walk w;
    // A built-in name has to match as a whole: "tmpx" is read although it begins with "tmp", and
    // the test for "dev" applies at the second level as well.
    w.fs.addDir("/srv", {{"Tmp", 0, true}, {"proc", 0, true}, {"tmpx", 0, true}, {"sys", 0, true}});
    w.fs.addDir("/srv/Tmp", {{"f", 1}});
    w.fs.addDir("/srv/proc", {{"f", 1}});
    w.fs.addDir("/srv/tmpx", {{"dev", 0, true}, {"f", 2}});
    w.fs.addDir("/srv/tmpx/dev", {{"f", 4}});
    w.fs.addDir("/srv/sys", {{"f", 1}});
    const auto list = w.run("/srv");
    const auto m = byPath(list);
    ASSERT_EQ(m.size(), 6u);
    for (const char* skipped : {"/srv/Tmp", "/srv/proc", "/srv/sys", "/srv/tmpx/dev"}) {
      EXPECT_TRUE(m.at(skipped)->Skipped) << skipped;
      EXPECT_EQ(m.at(skipped)->Size, 0) << skipped;
    }
    EXPECT_FALSE(m.at("/srv/tmpx")->Skipped);
    // Just its own file of 2 bytes; the 4 bytes in the excluded "dev" below it are not read.
    EXPECT_EQ(m.at("/srv/tmpx")->Size, 2);
  }
  {
    SCOPED_TRACE("prefix below the root");
    Walk w;
    // An exclude is matched as a plain prefix of the path, not element by element, so "/data/a"
    // takes "/data/archive" with it and leaves "/data/b" alone.
    w.excludes = {"/data/a"};
    w.fs.addDir("/data", {{"a", 0, true}, {"archive", 0, true}, {"b", 0, true}});
    w.fs.addDir("/data/a", {{"x", 0, true}});
    w.fs.addDir("/data/archive", {{"f", 1}});
    w.fs.addDir("/data/b", {{"f", 2}});
    const auto list = w.run("/data");
    const auto m = byPath(list);
    EXPECT_EQ(m.size(), 4u);
    EXPECT_TRUE(m.at("/data/a")->Skipped);
    EXPECT_TRUE(m.at("/data/archive")->Skipped);
    EXPECT_FALSE(m.at("/data/b")->Skipped);
    // An excluded directory is not opened, so its children are unknown to the walk and get no
    // records.
    EXPECT_FALSE(m.count("/data/a/x"));
    EXPECT_EQ(w.updates().size(), 2u);
  }
}

TEST(BfsScan, UnlistableDirectoriesAreSkippedWithNothingBelow) {
  {
    SCOPED_TRACE("missing root");
    Walk w;
    const auto list = w.run("/nowhere");
    ASSERT_EQ(list.size(), 1u);
    EXPECT_TRUE(list[0].Skipped);
    EXPECT_FALSE(list[0].Measured);
    EXPECT_EQ(list[0].Path, "/nowhere");
    // A directory that fails to open still counts as visited: it sends an update with NumDirs
    // raised and no bytes added. Exclusion differs in this, as it sends none.
    const auto ups = w.updates();
    ASSERT_EQ(ups.size(), 1u);
    EXPECT_EQ(ups[0].NumDirs, 1);
    EXPECT_EQ(ups[0].BytesTotal, 0);
  }
  {
    SCOPED_TRACE("failing subdirectory");
    Walk w;
    w.fs.addDir("/r", {{"locked", 0, true}, {"ok", 0, true}, {"f", 7}});
    w.fs.addDir("/r/locked", {{"deep", 0, true}, {"big", 1000}});
    // The directory can be opened but not listed. Its entries are dropped, so neither "big" nor
    // "deep" may show up in the sizes or the records.
    w.fs.failListing("/r/locked");
    w.fs.addDir("/r/ok", {});
    const auto list = w.run("/r");
    const auto m = byPath(list);
    EXPECT_EQ(m.size(), 3u);
    EXPECT_TRUE(m.at("/r/locked")->Skipped);
    EXPECT_EQ(m.at("/r/locked")->Size, 0);
    EXPECT_FALSE(m.count("/r/locked/deep"));
    EXPECT_EQ(w.updates().back().BytesTotal, 7);
  }
}

TEST(BfsScan, SlowDirectoryKeepsPartialSizeAndLosesItsChildren) {
  Walk w;
  // A listing read at once; then each entry check takes a step: with a step
  // of 1s and a threshold of 2.5s the checks see 1s, 2s, 3s: the third entry
  // stops it.
  w.fs.listInOneCall(true);
  // In name order the third entry is "c". The time is checked before an entry is looked at, so
  // "a.txt" and "b.txt" are counted, 1 + 2 = 3, and "d.txt" is not reached.
  w.fs.addDir("/r", {{"a.txt", 1}, {"b.txt", 2}, {"c", 0, true}, {"d.txt", 4}});
  w.fs.addDir("/r/c", {{"f", 1}});
  const auto list = w.run("/r", 2500ms, 1s);
  // "c" was in the listing, but children are queued only after the entries have been gone through
  // in time, so it has no record.
  ASSERT_EQ(list.size(), 1u);
  EXPECT_TRUE(list[0].Skipped);
  EXPECT_FALSE(list[0].Measured);  // a partial size is no measurement
  EXPECT_EQ(list[0].Size, 3);
  EXPECT_EQ(totalsOf(list[0].FileTypes)[kDocument], 3);
  const auto ups = w.updates();
  ASSERT_EQ(ups.size(), 1u);
  EXPECT_EQ(ups[0].BytesTotal, 0);  // a skipped directory adds nothing
}

TEST(BfsScan, ListingGivenUpPartWayAtTheThreshold) {
  // Each system call of the listing takes a step: the listing itself runs
  // past the threshold and is given up before the walk sees any entry.
  Walk w;
  std::vector<FakeEntry> many{{"sub", 0, true}};
  for (int i = 0; i < 1000; ++i) many.push_back({"f" + std::to_string(i) + ".txt", 10});
  w.fs.addDir("/r", {{"big", 0, true}, {"small", 0, true}, {"g.txt", 3}});
  w.fs.addDir("/r/big", many);
  w.fs.addDir("/r/big/sub", {{"x", 1}});
  w.fs.addDir("/r/small", {{"s.txt", 2}});
  // The time starts again for each directory. Eight steps are enough to read /r and /r/small
  // whole, while the 1001 entries of /r/big need more.
  const auto list = w.run("/r", 8s, 1s);
  const auto m = byPath(list);
  ASSERT_EQ(m.size(), 3u);
  EXPECT_TRUE(m.at("/r/big")->Skipped);
  EXPECT_FALSE(m.at("/r/big")->Measured);
  EXPECT_TRUE(m.at("/r/small")->Measured);
  // No partial size here, unlike a stop among the entries: a listing that was given up is cleared
  // before anything in it is summed.
  EXPECT_EQ(m.at("/r/big")->Size, 0);
  EXPECT_TRUE(totalsOf(m.at("/r/big")->FileTypes).empty());
  EXPECT_FALSE(m.count("/r/big/sub"));
  EXPECT_FALSE(m.at("/r/small")->Skipped);
  EXPECT_EQ(m.at("/r/small")->Size, 2);
  // Given up after a handful of clock readings, not after 1001 entries.
  EXPECT_LT(SteppingClock::Now, 40s);
  const auto ups = w.updates();
  ASSERT_EQ(ups.size(), 3u);
  // 3 from /r and 2 from /r/small; /r/big reports its visit but adds nothing.
  EXPECT_EQ(ups.back().BytesTotal, 5);
}

// The one file is checked one step after the directory's time started, and the limit is passed
// only if that step is greater than the threshold: 1s against 1s goes on, 1s against 999ms stops.
// A threshold of -1ns stops even when no time passes, since 0 is greater than -1ns.
TEST(BfsScan, ThresholdIsStrictlyGreaterAndEmptyDirectoriesNeverStop) {
  struct Case {
    const char* name;
    std::chrono::nanoseconds threshold, step;
    bool skipped;
  } cases[] = {
      {"elapsed equal to the threshold", 1s, 1s, false},
      {"elapsed just over", 999ms, 1s, true},
      {"negative gives up at the first entry", -1ns, 0ns, true},
      {"zero with no time passing", 0ns, 0ns, false},
      {"zero once time passes", 0ns, 1ns, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Walk w;
    w.fs.addDir("/r", {{"only.txt", 5}});
    const auto list = w.run("/r", c.threshold, c.step);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].Skipped, c.skipped);
    EXPECT_EQ(list[0].Measured, !c.skipped);
    // The check comes before the file's size is added, so a directory stopped at its first entry
    // has size 0.
    EXPECT_EQ(list[0].Size, c.skipped ? 0 : 5);
  }
  {
    SCOPED_TRACE("an empty directory, however slow");
    Walk w;
    w.fs.addDir("/e", {});
    // With a threshold of -1s any check would give the directory up, so this passes only because
    // an empty directory has no entry at which the time is checked.
    const auto list = w.run("/e", -1s, 1h);
    EXPECT_FALSE(list[0].Skipped);
  }
}

// Each reading moves time on by 100 ms; at reading `StopAt` an hour passes
// at once, as while the process was stopped, and when `Continued` the
// count of continues moves with it, as its handler does on the continue.
struct StoppingClock {
  static inline std::chrono::nanoseconds Now{0};
  // Readings since the last reset. Reading 1 starts the directory's time, so a StopAt of 2 or more
  // falls on a later check.
  static inline int Reads = 0;
  static inline int StopAt = 0;
  static inline bool Continued = false;
  static inline std::atomic<std::uint32_t> Continues{0};
  static std::chrono::steady_clock::time_point now() {
    Now += 100ms;
    // The jump is part of the value this very reading returns, and the count moves before it
    // returns. The walk reads the time first and the count second, so it sees both in the same
    // check and starts the time again.
    if (++Reads == StopAt) {
      Now += 1h;
      if (Continued) Continues.fetch_add(1, std::memory_order_relaxed);
    }
    return std::chrono::steady_clock::time_point(Now);
  }
};

// With entries checked by the walk, reading 2 belongs to the first entry and reading 3, with the
// hour in it, to the second. If the count moved, reading 4 becomes the new start and entry n then
// sees (n - 2) * 100ms. Four files stay well below 1s; with twenty, the twelfth sees exactly 1s
// and passes, and the thirteenth sees 1.1s and stops the directory. Without the count, the second
// entry already sees more than an hour.
TEST(BfsScan, TimeStoppedDoesNotCountAgainstTheThreshold) {
  struct Case {
    const char* name;
    bool oneCall;  // the entries checked by the walk, else by the listing's calls
    int files;
    bool continued;
    bool skipped;
  } cases[] = {
      {"continued while its entries are read", true, 4, true, false},
      {"continued while it is listed", false, 4, true, false},
      {"stopped with no continue seen", true, 4, false, true},
      {"continued, then slow on its own", true, 20, true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Walk w;
    w.fs.listInOneCall(c.oneCall);
    std::vector<FakeEntry> files;
    for (int i = 0; i < c.files; ++i) files.push_back({"f" + std::to_string(i) + ".txt", 1});
    w.fs.addDir("/r", files);
    // The clock is static and shared by the cases, so it is set back here. Continues can keep its
    // value, since the walk takes it afresh for each directory and looks only for a change.
    StoppingClock::Now = 0ns;
    StoppingClock::Reads = 0;
    StoppingClock::StopAt = 3;
    StoppingClock::Continued = c.continued;
    const auto list = bfsScan(w.stop, "/r", {}, 1s, w.queue, w.fs, nullptr,
                              ScanClock{&StoppingClock::now, &StoppingClock::Continues});
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].Skipped, c.skipped);
    if (!c.skipped) {
      EXPECT_EQ(list[0].Size, c.files);
    }
  }
}

TEST(BfsScan, StopWhileListingRootQueuesChildrenUnscanned) {
  Walk w;
  w.fs.addDir("/r", {{"a", 0, true}, {"b", 0, true}, {"f.txt", 9}});
  w.fs.addDir("/r/a", {{"x", 100}});
  w.fs.addDir("/r/b", {});
  // The stop comes while the root is being listed. The walk tests it just before taking a
  // directory, so the root is finished, its 9 bytes counted and its children queued, and the loop
  // then ends.
  w.fs.onList("/r", [&] { w.stop.raise(); });
  const auto list = w.run("/r");
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0].Path, "/r");
  EXPECT_EQ(list[0].Size, 9);
  EXPECT_TRUE(list[0].Measured);
  // Both children have size 0 and sort behind the root. Skipped stays clear because nothing was
  // tried and given up: they were simply not reached.
  for (std::size_t i = 1; i < 3; ++i) {
    EXPECT_EQ(list[i].Size, 0);
    EXPECT_FALSE(list[i].Skipped);
    EXPECT_FALSE(list[i].Measured);  // queued, never read
  }
  EXPECT_EQ(w.fs.listed().size(), 1u);
}

TEST(BfsScan, OnlyDirectoriesReadWholeAreMeasured) {
  // Listed in this order: /r, /r/a, /r/dev (excluded), /r/locked (fails),
  // /r/q, where the stop comes; the rest stays queued.
  Walk w;
  w.fs.addDir("/r", {{"a", 0, true}, {"dev", 0, true}, {"locked", 0, true}, {"q", 0, true},
                     {"z", 0, true}, {"f.txt", 1}});
  w.fs.addDir("/r/a", {{"x", 0, true}, {"g.txt", 2}});
  w.fs.addDir("/r/dev", {{"h", 4}});
  w.fs.addDir("/r/locked", {{"i", 8}});
  w.fs.failListing("/r/locked");
  w.fs.addDir("/r/q", {{"w", 0, true}, {"k.txt", 3}});
  w.fs.addDir("/r/z", {{"m.txt", 5}});
  w.fs.addDir("/r/a/x", {{"n.txt", 6}});
  w.fs.addDir("/r/q/w", {});
  w.fs.onList("/r/q", [&] { w.stop.raise(); });
  const auto list = w.run("/r");
  const auto m = byPath(list);
  // The two flags tell three outcomes apart: measured for a directory read whole, skipped for one
  // excluded or unreadable, and neither for one still queued when the walk stopped.
  struct Want {
    const char* path;
    bool measured, skipped;
    std::int64_t size;
  } wants[] = {
      {"/r", true, false, 1},        {"/r/a", true, false, 2},     {"/r/dev", false, true, 0},
      {"/r/locked", false, true, 0}, {"/r/q", true, false, 3},     {"/r/z", false, false, 0},
      {"/r/a/x", false, false, 0},   {"/r/q/w", false, false, 0},
  };
  ASSERT_EQ(m.size(), std::size(wants));
  for (const Want& want : wants) {
    SCOPED_TRACE(want.path);
    ASSERT_TRUE(m.count(want.path));
    const FolderSize& r = *m.at(want.path);
    EXPECT_EQ(r.Measured, want.measured);
    EXPECT_EQ(r.Skipped, want.skipped);
    EXPECT_EQ(r.Size, want.size);
  }
  // /r/locked appears although its listing fails, because the attempt was made; /r/dev was
  // excluded before any attempt. What follows /r/q was left in the queue.
  EXPECT_EQ(w.fs.listed(), (std::vector<std::string>{"/r", "/r/a", "/r/locked", "/r/q"}));
}

// A stop by itself does not make a walk incomplete; a directory left in the queue does. Stopping
// at /r leaves /r/b queued, whereas stopping at /r/b/c, the last directory, leaves nothing. An
// exclusion counts only when it hits the root, since below it the user asked for the gap.
TEST(BfsScan, NotesWhetherItReadEverythingItSetOutTo) {
  struct Case {
    const char* name;
    std::vector<std::string> excludes;
    const char* failing = nullptr;  // a listing that fails
    const char* stopAt = nullptr;   // where the stop comes
    bool incomplete;
  } cases[] = {
      {"whole", {}, nullptr, nullptr, false},
      {"an excluded folder below the root", {"/r/b"}, nullptr, nullptr, false},
      {"the root excluded", {"/r"}, nullptr, nullptr, true},
      {"everything excluded", {""}, nullptr, nullptr, true},
      {"an unreadable folder", {}, "/r/b", nullptr, true},
      {"stopped with folders queued", {}, nullptr, "/r", true},
      {"stopped at the last folder", {}, nullptr, "/r/b/c", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Walk w;
    w.excludes = c.excludes;
    w.fs.addDir("/r", {{"b", 0, true}, {"f", 1}});
    w.fs.addDir("/r/b", {{"c", 0, true}});
    w.fs.addDir("/r/b/c", {});
    if (c.failing) w.fs.failListing(c.failing);
    if (c.stopAt) w.fs.onList(c.stopAt, [&] { w.stop.raise(); });
    (void)w.run("/r");
    EXPECT_EQ(w.notes.Incomplete, c.incomplete);
  }
}

TEST(BfsScan, AStopBeforeTheFirstDirectoryLeavesTheRootUnmeasured) {
  Walk w;
  w.fs.addDir("/r", {{"f.txt", 1}});
  w.stop.raise();
  const auto list = w.run("/r");
  // The root's record is made before the loop first tests the stop, so the result is not empty
  // even when no directory was taken.
  ASSERT_EQ(list.size(), 1u);
  EXPECT_FALSE(list[0].Measured);
  EXPECT_FALSE(list[0].Skipped);
  EXPECT_TRUE(w.fs.listed().empty());
}

// Two files of 2^62 add up to 2^63, one more than a signed 64-bit value holds, so the sum stays at
// 2^63 - 1. With 2^62 and 2^62 - 1 the sum is exactly that largest value and nothing is cut off.
// Signed overflow would be undefined behaviour, so the limit must be applied before adding.
TEST(BfsScan, SumsOfSizesStopAtTheLargestValue) {
  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  constexpr std::int64_t k62 = std::int64_t{1} << 62;
  struct Case {
    const char* name;
    std::vector<FakeEntry> files;  // of /r/d
    std::int64_t size, documents;
  } cases[] = {
      {"two of 2^62", {{"a.txt", k62}, {"b.txt", k62}}, kMax, kMax},
      {"exactly the largest", {{"a.txt", k62}, {"b.txt", k62 - 1}}, kMax, kMax},
      {"the largest and one more", {{"a.txt", kMax}, {"b.txt", 1}}, kMax, kMax},
      {"many past it",
       {{"a.txt", k62}, {"b.txt", k62}, {"c.txt", k62}, {"d.txt", k62}, {"e.txt", 9}},
       kMax,
       kMax},
      {"each category on its own", {{"a.mp4", k62}, {"b.txt", k62}, {"c.txt", k62}}, kMax, kMax},
      {"below the largest", {{"a.txt", k62}, {"b.mp4", 5}}, k62 + 5, k62},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Walk w;
    // Another directory of 2^62 first, so that the progress total saturates
    // too, and one after it, which must not bring it down.
    w.fs.addDir("/r", {{"d", 0, true}, {"e", 0, true}, {"big.bin", k62}});
    w.fs.addDir("/r/d", c.files);
    w.fs.addDir("/r/e", {{"f.bin", k62}});
    const auto list = w.run("/r");
    const auto m = byPath(list);
    ASSERT_TRUE(m.count("/r/d"));
    const FolderSize& d = *m.at("/r/d");
    EXPECT_EQ(d.Size, c.size);
    EXPECT_EQ(totalsOf(d.FileTypes)[kDocument], c.documents);
    // A total that had wrapped round would come out negative.
    d.FileTypes.forEach([&](CategoryId, std::int64_t total) { EXPECT_GE(total, 0); });
    const auto ups = w.updates();
    ASSERT_EQ(ups.size(), 3u);
    std::int64_t last = 0;
    // /r reports 2^62. /r/d holds at least 2^62 + 5 in each case, which already takes the total to
    // its limit, and /r/e then adds 2^62 more that must leave it there.
    for (const progressUpdate& u : ups) {
      EXPECT_GE(u.BytesTotal, last) << u.CurrentDir;
      last = u.BytesTotal;
    }
    EXPECT_EQ(ups.back().BytesTotal, kMax);
  }
}

TEST(BfsScan, SendGivesUpOnceStopIsRaised) {
  // A full queue nobody reads: the walk must still end after a stop.
  FakeFileSystem fs;
  fs.addDir("/r", {{"a", 0, true}, {"b", 0, true}});
  fs.addDir("/r/a", {});
  fs.addDir("/r/b", {});
  StopRequest stop;
  // Room for a single update: the one for /r fills the queue, and the one for /r/a finds no place.
  BoundedQueue<progressUpdate> queue(1);
  queue.watch(stop);
  // Raised during the listing of /r/a, hence before that directory's update is sent. The send has
  // to give up and drop the update, or the walk would wait for a reader that does not exist.
  fs.onList("/r/a", [&] { stop.raise(); });
  const auto list = bfsScan(stop, "/r", {}, 1h, queue, fs);
  // The root and both children: a dropped update costs no record, and /r/b has one from being
  // queued.
  EXPECT_EQ(list.size(), 3u);
}

TEST(BfsScan, WindowsPathsJoinWithBackslashAndKeepTheRootAsTyped) {
  struct Case {
    std::string root, clean, base;  // as typed, cleaned, what children join to
  } cases[] = {
      {"C:/data/", "C:\\data", "C:\\data\\"},
      {"C:\\data", "C:\\data", "C:\\data\\"},
      {"\\\\srv\\share", "\\\\srv\\share", "\\\\srv\\share\\"},
      {"C:", "C:", "C:"},  // the current folder of drive C: "C:a", not "C:\a"
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.root);
    Walk w;
    // The walk takes the path style from its file system, not from the platform it was built for,
    // so these paths can be tested anywhere.
    w.fs.setPathStyle(PathStyle::Windows);
    w.fs.addDir(c.root, {{"a", 0, true}, {"b", 0, true}, {"TMP", 0, true}, {"f.txt", 7}});
    w.fs.addDir(c.base + "a", {{"x", 0, true}, {"g.jpg", 5}});
    w.fs.addDir(c.base + "a\\x", {{"h.mp4", 3}});
    w.fs.addDir(c.base + "b", {{"y", 0, true}});
    w.fs.addDir(c.base + "b\\y", {{"i.mp4", 2}});
    // With room to hold only "a" beside the root, "b\y" opens from the root.
    w.fs.setBudget(2);
    const auto list = w.run(c.root);
    const auto m = byPath(list);
    ASSERT_EQ(list.size(), 6u);
    // Five of the six records; the excluded "TMP" is checked apart. Each size covers a directory's
    // own files, so "b", which holds just a subdirectory, has 0.
    const std::pair<std::string, std::int64_t> sizes[] = {
        {c.root, 7}, {c.base + "a", 5}, {c.base + "a\\x", 3}, {c.base + "b", 0}, {c.base + "b\\y", 2}};
    for (const auto& [path, size] : sizes) {
      ASSERT_TRUE(m.count(path)) << path;
      EXPECT_EQ(m.at(path)->Size, size) << path;
    }
    // Excluded by its name, whatever its case.
    ASSERT_TRUE(m.count(c.base + "TMP"));
    EXPECT_TRUE(m.at(c.base + "TMP")->Skipped);
    EXPECT_EQ(w.fs.listed(),
              (std::vector<std::string>{c.root, c.base + "a", c.base + "b", c.base + "a\\x", c.base + "b\\y"}));
    const auto& opened = w.fs.opened();
    // Looks for "b\y" opened in one step from the root's directory under its cleaned path, which
    // shows that the walk fell back to a higher directory when "b" could not be held open.
    EXPECT_NE(std::find(opened.begin(), opened.end(), std::pair<std::string, std::string>{c.clean, "b\\y"}),
              opened.end());
  }
}

}  // namespace
}  // namespace heftscan
