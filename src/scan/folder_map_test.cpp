/*
 * Builds small folder trees by hand and checks the paths, order and flags that come back out.
 * Records are named by the position that addTop or addChild returned, and positions count up from
 * 0 in creation order, so expected values can sit in plain arrays beside them. Paths are checked
 * both while the map is alive, through pathOf, and after release or sortedRecords has emptied it.
 * The tests fix the style to Posix wherever a map is made, so the expected separators hold on
 * every platform.
 */
#include "scan/folder_map.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "categories/categories.h"

#include "support/lookups.h"
namespace heftscan {
namespace {

using testing::totalsOf;

TEST(FolderMap, TopKeptAsGivenChildrenJoinedToItsCleanForm) {
  // Paths are asked in the walk's order: below a top of "." the children
  // start without it, and a sibling must not keep part of the one before.
  struct Case {
    // Whole expected paths; the names added are the same "src", "lib" and "x" in every case, so
    // only the top varies.
    std::string top, child, sibling, grandchild;
  } cases[] = {
      {".", "src", "lib", "src/x"},
      {"/", "/src", "/lib", "/src/x"},
      {"/data/", "/data/src", "/data/lib", "/data/src/x"},
      {"a//b/../c", "a/c/src", "a/c/lib", "a/c/src/x"},
      {"./x/.", "x/src", "x/lib", "x/src/x"},
      {"", "src", "lib", "src/x"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.top);
    FolderMap m(PathStyle::Posix);
    const auto top = m.addTop(c.top);
    const auto child = m.addChild(top, "src");
    const auto sibling = m.addChild(top, "lib");
    const auto grand = m.addChild(child, "x");
    EXPECT_EQ(m.pathOf(top), c.top);
    EXPECT_EQ(m.pathOf(child), c.child);
    EXPECT_EQ(m.pathOf(sibling), c.sibling);
    EXPECT_EQ(m.pathOf(grand), c.grandchild);
    // Asked again after the deeper grandchild, so the kept chain has to shrink by a level and
    // change branch.
    EXPECT_EQ(m.pathOf(sibling), c.sibling);
    EXPECT_EQ(m.pathOf(top), c.top);
    EXPECT_EQ(m.pathOf(child), c.child);
    std::string p;
    // The climb stops before the top, so the result is the same however the top was written.
    m.relativePath(top, grand, p);
    EXPECT_EQ(p, "src/x");
    // release joins each path to its parent's finished record instead of using pathOf's chain, so
    // the same four paths are checked again.
    const auto out = m.release();
    ASSERT_EQ(out.size(), 4u);
    EXPECT_EQ(out[0].Path, c.top);
    EXPECT_EQ(out[1].Path, c.child);
    EXPECT_EQ(out[2].Path, c.sibling);
    EXPECT_EQ(out[3].Path, c.grandchild);
  }
}

TEST(FolderMap, PathsRightInAnyOrderOfAsking) {
  // A tree three levels deep with long names, so that names spill over
  // several storage blocks; paths asked for in walk order, backwards and
  // jumping between branches must all come out whole.
  FolderMap m(PathStyle::Posix);
  std::vector<std::string> want;
  std::vector<std::uint32_t> level{m.addTop("/t")};
  want.push_back("/t");
  for (int depth = 0; depth < 3; ++depth) {
    std::vector<std::uint32_t> next;
    for (const std::uint32_t parent : level) {
      for (int k = 0; k < 24; ++k) {
        const std::string name = std::string(200, static_cast<char>('a' + depth)) + std::to_string(k);
        next.push_back(m.addChild(parent, name));
        // Works because want grows in step with the map: a record's position is also its index
        // here.
        want.push_back(want[parent] + "/" + name);
      }
    }
    level = next;
  }
  // 1 + 24 + 576 + 13824 = 14425 records, at 200 bytes each about 2.9 million, above the 2 MiB
  // asked for.
  ASSERT_GT(m.size() * 200, std::size_t{2} << 20);
  std::string p;
  for (std::uint32_t at = 0; at < m.size(); ++at) {
    ASSERT_EQ(m.pathOf(at), want[at]) << at;
  }
  for (std::uint32_t at = static_cast<std::uint32_t>(m.size()); at-- > 0;) {
    ASSERT_EQ(m.pathOf(at), want[at]) << at;
  }
  for (std::uint32_t i = 0; i < m.size(); ++i) {
    // 7919 shares no factor with 14425, so the jumps (0, 7919, 1413, ...) reach each record
    // exactly once.
    const std::uint32_t at = (i * 7919u) % static_cast<std::uint32_t>(m.size());
    ASSERT_EQ(m.pathOf(at), want[at]) << at;
  }
  const auto deepest = static_cast<std::uint32_t>(m.size() - 1);
  // The last record is the 24th child of a 24th child, hence "23" in both elements.
  m.relativePath(m.parentOf(m.parentOf(deepest)), deepest, p);
  EXPECT_EQ(p, std::string(200, 'b') + "23/" + std::string(200, 'c') + "23");
  const auto out = m.release();
  ASSERT_EQ(out.size(), want.size());
  for (std::size_t i = 0; i < out.size(); ++i) ASSERT_EQ(out[i].Path, want[i]) << i;
  EXPECT_EQ(m.size(), 0u);
}

TEST(FolderMap, EnsureFolderFindsOrAdds) {
  FolderMap m(PathStyle::Posix);
  const auto root = ensureFolder(m, "/r/");
  const auto child = m.addChild(root, "a");
  // A top is matched by its text as given: "/r" without the trailing slash would add a new top.
  EXPECT_EQ(ensureFolder(m, "/r/"), root);
  EXPECT_EQ(ensureFolder(m, "/r/a"), child);
  const auto other = ensureFolder(m, "/elsewhere/");
  EXPECT_NE(other, root);
  EXPECT_EQ(m.size(), 3u);
  // Each top's children join to that top's own clean form.
  m.addChild(other, "b");
  m.addChild(root, "c");
  EXPECT_EQ(m.pathOf(3), "/elsewhere/b");
  EXPECT_EQ(m.pathOf(4), "/r/c");
  const auto out = m.release();
  std::vector<std::string> paths;
  for (const auto& r : out) paths.push_back(r.Path);
  EXPECT_EQ(paths, (std::vector<std::string>{"/r/", "/r/a", "/elsewhere/", "/elsewhere/b", "/r/c"}));
}

TEST(FolderMap, SortedRecordsBySizeTiesInCreationOrder) {
  // Empty directories are not sorted but placed: they must still land
  // after every positive size, in walk order, and before a negative one.
  FolderMap m(PathStyle::Posix);
  const auto top = m.addTop("/r");
  // With the top's 1 there are six positive sizes, three zeros and one negative. The zeros take
  // places 6 to 8, and -2, seventh among the sorted keys, moves past them to place 9.
  const std::int64_t sizes[] = {5, 0, 7, -2, 5, 0, 7, 9, 0};
  CategoryAccumulator acc;
  acc.add(kCode, 1);
  m.setResult(top, 1, false, acc);
  for (int i = 0; i < 9; ++i) {
    const auto at = m.addChild(top, "d" + std::to_string(i));
    m.setResult(at, sizes[i], i == 5, CategoryAccumulator{});
  }
  const auto out = sortedRecords(m);
  std::vector<std::string> order;
  for (const auto& r : out) order.push_back(r.Path);
  EXPECT_EQ(order, (std::vector<std::string>{"/r/d7", "/r/d2", "/r/d6", "/r/d0", "/r/d4", "/r", "/r/d1",
                                             "/r/d5", "/r/d8", "/r/d3"}));
  // d5 is the second of the zeros, so its flag must have travelled with it to place 7.
  EXPECT_TRUE(out[7].Skipped);
  EXPECT_EQ(totalsOf(out[5].FileTypes)[kCode], 1);
}

TEST(FolderMap, ARecordIsUnmeasuredUntilItsDirectoryIsReadWhole) {
  FolderMap m(PathStyle::Posix);
  const auto top = m.addTop("/r");
  const auto listed = m.addChild(top, "listed");
  const auto failed = m.addChild(top, "failed");
  const auto excluded = m.addChild(top, "tmp");
  m.addChild(top, "queued");
  CategoryAccumulator acc;
  acc.add(kCode, 4);
  m.setResult(top, 4, false, acc);
  // An empty directory that was read counts as measured, unlike the queued one, whose size is also
  // 0.
  m.setResult(listed, 0, false, CategoryAccumulator{});
  m.setResult(failed, 3, true, acc);
  m.setSkipped(excluded);
  const auto out = m.release();
  ASSERT_EQ(out.size(), 5u);
  // In creation order: top, listed, failed, excluded, queued. The last is neither measured nor
  // skipped, as no result was ever set for it.
  const bool measured[] = {true, true, false, false, false};
  const bool skipped[] = {false, false, true, true, false};
  for (std::size_t i = 0; i < out.size(); ++i) {
    SCOPED_TRACE(out[i].Path);
    EXPECT_EQ(out[i].Measured, measured[i]);
    EXPECT_EQ(out[i].Skipped, skipped[i]);
  }
  EXPECT_EQ(out[2].Size, 3);  // a partial size is kept, only not as a measurement
}

}  // namespace
}  // namespace heftscan
