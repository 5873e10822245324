// The walk on a real tree that an attacker changes between the listing of a
// directory and the open of its child: a directory swapped for a link to
// somewhere outside is skipped, and nothing outside the root is measured.

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "scan/bfs_scan.h"
#include "platform/error_text.h"
#include "support/temp_tree.h"

namespace heftscan {
namespace {

using testing::TempTree;
using namespace std::chrono_literals;

// The real file system, with a swap done just before the open of `when`
// (as the walk names it below its base, or last in a path opened alone), a
// budget of its choosing, and, when `handles` is set, opens refused as out
// of descriptors while that many are open, as a process at its limit sees.
class SwappingFileSystem final : public FileSystem {
 public:
  SwappingFileSystem(std::string when, std::string victim, std::string target, std::size_t budget,
                     std::size_t handles = SIZE_MAX)
      : when_(std::move(when)),
        victim_(std::move(victim)),
        target_(std::move(target)),
        budget_(budget),
        handles_(handles) {}

  Result<DirHandle> openDir(DirHandle base, std::string_view rel) override {
    if (base.valid() && rel == when_) swap();
    if (open_ >= handles_) return outOfHandles(rel);
    return counted(real_.openDir(base, rel));
  }
  Result<DirHandle> openDirAlone(std::string_view top, const DirId& topId, std::string_view rel) override {
    if (rel.ends_with(when_)) swap();
    if (open_ >= handles_) return outOfHandles(rel);
    ++alone_;
    return counted(real_.openDirAlone(top, topId, rel));
  }
  bool endAlone() override { return real_.endAlone(); }
  Result<DirId> dirId(DirHandle dir) override { return real_.dirId(dir); }
  void closeDir(DirHandle dir) override {
    --open_;
    real_.closeDir(dir);
  }
  void closeDirs(std::span<const DirHandle> dirs) override {
    open_ -= dirs.size();
    real_.closeDirs(dirs);
  }
  Result<ListEnd> listDir(DirHandle dir, std::string_view path, Listing& out, GiveUp giveUp) override {
    return real_.listDir(dir, path, out, giveUp);
  }
  std::size_t openDirBudget() override { return budget_; }
  PathStatus status(const std::string& path) override { return real_.status(path); }

  bool swapped() const { return swapped_; }
  std::size_t openedAlone() const { return alone_; }

 private:
  void swap() {
    if (swapped_) return;
    swapped_ = true;
    EXPECT_EQ(std::rename(victim_.c_str(), (victim_ + ".moved").c_str()), 0);
    EXPECT_EQ(::symlink(target_.c_str(), victim_.c_str()), 0);
  }
  static Result<DirHandle> outOfHandles(std::string_view rel) {
    Error e = systemError("open " + std::string(rel), EMFILE);
    e.OutOfHandles = true;
    return e;
  }
  Result<DirHandle> counted(Result<DirHandle> dir) {
    if (dir.ok()) ++open_;
    return dir;
  }

  FileSystem& real_ = realFileSystem();
  std::string when_, victim_, target_;
  std::size_t budget_;
  std::size_t handles_;
  std::size_t open_ = 0;
  std::size_t alone_ = 0;
  bool swapped_ = false;
};

TEST(WalkUnderSwap, ADirectorySwappedForALinkIsSkippedAndNothingOutsideCounts) {
  struct Case {
    const char* name;
    std::size_t budget;
    const char* when;    // the open the swap comes just before
    const char* victim;  // below the root
    const char* target;  // what the link points to
    const char* skipped;
  } cases[] = {
      {"a child opened below its held parent", 64, "a1", "a1", "../out", "a1"},
      {"an element in the middle of a longer open", 2, "a1/b0", "a1", "../out", "a1/b0"},
      {"a link back up the tree", 64, "a1", "a1", "..", "a1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempTree t;
    for (int i = 0; i < 3; ++i) {
      const std::string a = "tree/r/a" + std::to_string(i);
      t.file(a + "/f.txt", 10);
      t.file(a + "/b0/g.txt", 100);
    }
    // Outside the root: what the link would lead to if it were followed.
    t.file("tree/out/big.bin", 1'000'000);
    t.file("tree/out/b0/big.bin", 1'000'000);
    t.file("tree/out/b0/deeper/big.bin", 1'000'000);

    SwappingFileSystem fs(c.when, t.path(std::string("tree/r/") + c.victim), c.target, c.budget);
    StopRequest stop;
    BoundedQueue<progressUpdate> queue(1 << 16);
    const std::string root = t.path("tree/r");
    const auto list = bfsScan(stop, root, {}, 1h, queue, fs);
    ASSERT_TRUE(fs.swapped());

    std::int64_t total = 0;
    bool sawSkipped = false;
    for (const auto& r : list) {
      SCOPED_TRACE(std::string(r.Path.view()));
      total += r.Size;
      EXPECT_EQ(r.Path.view().find("deeper"), std::string_view::npos);
      if (r.Path.view() == root + "/" + c.skipped) {
        sawSkipped = true;
        EXPECT_TRUE(r.Skipped);
        EXPECT_EQ(r.Size, 0);
      } else {
        EXPECT_FALSE(r.Skipped);
      }
    }
    EXPECT_TRUE(sawSkipped);
    EXPECT_LT(total, 1'000'000);
  }
}

// With a single descriptor, the walk steps through the tree from where it
// is. An ancestor of the root swapped for a link to a look-alike tree
// mid-walk leads nowhere: the walk stays in the tree it started in, and
// measures all of it.
TEST(WalkUnderSwap, OneDescriptorFreeTheWalkStaysInItsRootWhenAnAncestorIsSwapped) {
  TempTree t;
  for (const char* side : {"tree", "decoy"}) {
    for (int i = 0; i < 4; ++i) {
      const std::string a = std::string(side) + "/usr/a" + std::to_string(i);
      t.file(a + "/f.txt", std::string(side) == "tree" ? 10 : 1'000'000);
      t.file(a + "/b/c/g.txt", std::string(side) == "tree" ? 100 : 1'000'000);
    }
  }
  t.dir("decoy/usr/only-in-decoy/x");
  const std::string root = t.path("tree/usr");
  // The swap comes as the walk opens a1/b, with the root already closed.
  SwappingFileSystem fs("a1/b", t.path("tree"), t.path("decoy"), 64, 1);
  StopRequest stop;
  BoundedQueue<progressUpdate> queue(1 << 16);
  ScanNotes notes;
  const auto list = bfsScan(stop, root, {}, 1h, queue, fs, &notes);
  ASSERT_TRUE(fs.swapped());
  EXPECT_GT(fs.openedAlone(), 5u);
  EXPECT_FALSE(notes.OutOfDescriptors);
  EXPECT_FALSE(notes.RootReplaced);
  std::int64_t total = 0;
  for (const auto& r : list) {
    SCOPED_TRACE(std::string(r.Path.view()));
    EXPECT_FALSE(r.Skipped);
    EXPECT_EQ(r.Path.view().find("only-in-decoy"), std::string_view::npos);
    total += r.Size;
  }
  EXPECT_EQ(list.size(), 1u + 4 * 3);
  EXPECT_EQ(total, 4 * 110);
}

}  // namespace
}  // namespace heftscan
