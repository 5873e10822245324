// The walk on a real tree that an attacker changes between the listing of a
// directory and the open of its child: a directory swapped for a link to
// somewhere outside is skipped, and nothing outside the root is measured.

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "scan/bfs_scan.h"
#include "support/temp_tree.h"

namespace heftscan {
namespace {

using testing::TempTree;
using namespace std::chrono_literals;

// The real file system, with a swap done just before the open of `when`
// (as the walk names it below its base), and a budget of its choosing.
class SwappingFileSystem final : public FileSystem {
 public:
  SwappingFileSystem(std::string when, std::string victim, std::string target, std::size_t budget)
      : when_(std::move(when)), victim_(std::move(victim)), target_(std::move(target)), budget_(budget) {}

  Result<DirHandle> openDir(DirHandle base, std::string_view rel) override {
    if (!swapped_ && base.valid() && rel == when_) {
      swapped_ = true;
      EXPECT_EQ(std::rename(victim_.c_str(), (victim_ + ".moved").c_str()), 0);
      EXPECT_EQ(::symlink(target_.c_str(), victim_.c_str()), 0);
    }
    return real_.openDir(base, rel);
  }
  void closeDir(DirHandle dir) override { real_.closeDir(dir); }
  void closeDirs(std::span<const DirHandle> dirs) override { real_.closeDirs(dirs); }
  Result<ListEnd> listDir(DirHandle dir, std::string_view path, Listing& out, GiveUp giveUp) override {
    return real_.listDir(dir, path, out, giveUp);
  }
  std::size_t openDirBudget() override { return budget_; }
  PathStatus status(const std::string& path) override { return real_.status(path); }

  bool swapped() const { return swapped_; }

 private:
  FileSystem& real_ = realFileSystem();
  std::string when_, victim_, target_;
  std::size_t budget_;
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

}  // namespace
}  // namespace heftscan
