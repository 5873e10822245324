/*
 * Sets paths in orders that reuse or abandon parts of the last path's chain, then reads them back
 * with find, forEach or both. Expected values are written out or kept beside the tree in plain
 * containers. Paths that were not set are looked up as well, because the tree also has inner nodes
 * that carry no size. Each tree is given its path style explicitly, so the results do not depend
 * on the platform.
 */
#include "history/prev_data.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "support/lookups.h"

namespace heftscan {
namespace {

using testing::entryCount;

struct Lookup {
  const char* path;
  std::optional<std::int64_t> size;
};

// An empty size means that the path must not be found.
void expectLookups(const PrevData& d, std::initializer_list<Lookup> lookups) {
  for (const Lookup& l : lookups) {
    SCOPED_TRACE(l.path);
    EXPECT_EQ(d.find(l.path), l.size);
  }
}

TEST(PrevData, FindsWhatWasSetAndTheLastSetWins) {
  PrevData d(PathStyle::Posix);
  EXPECT_EQ(entryCount(d), 0u);
  EXPECT_EQ(d.find("/a"), std::nullopt);
  d.set("/a", 1);
  d.set("", 7);
  // Both paths start with an empty element, so "" gave a size to the node that "/a" had already
  // made, and this set reuses that node through the last chain.
  d.set("/a", 2);
  EXPECT_EQ(entryCount(d), 2u);
  EXPECT_EQ(d.find("/a"), std::optional<std::int64_t>(2));
  EXPECT_EQ(d.find(""), std::optional<std::int64_t>(7));
  EXPECT_EQ(d.find("/a/"), std::nullopt);
  EXPECT_EQ(d.find("/"), std::nullopt);
}

TEST(PrevData, PathsThatShareElementsStayApart) {
  PrevData d(PathStyle::Posix);
  d.set("/srv/data/x", 1);
  d.set("a//b/", 2);
  d.set("/", 3);
  d.set("srv/data/x", 4);
  EXPECT_EQ(entryCount(d), 4u);
  // "/srv/data", "/srv" and "" have nodes, made on the way to "/srv/data/x", but without the size
  // flag, so they count as absent.
  expectLookups(d, {
      {"/srv/data/x", 1}, {"a//b/", 2},          {"/", 3},           {"srv/data/x", 4},
      {"/srv/data", {}},  {"/srv", {}},          {"", {}},           {"a/b/", {}},
      {"a//b", {}},       {"/srv/data/x/", {}},  {"//", {}},         {"/srv/datax", {}},
  });
}

TEST(PrevData, ConsecutivePathsSharingPrefixes) {
  // Each set starts from what it shares with the set before it; every kind
  // of overlap must still land on its own path.
  const char* order[] = {"/r/a/b", "/r/a", "/r/ab", "/r/a/b/c", "/r", "", "/r/a//b", "/r/a/",
                         "/r/a/b", "r/a", "/", "//", "/r/a/bc/d", "/r/a/b/c", "/r/a/b",
                         "/r/a/b/c", "/r/a/", "/r/a/b/c/", "/r/a/b/c", "/r/a/b/c", "/r"};
  // The step from "/r/a" to "/r/ab" shares four bytes but not the element "a": the next byte is
  // 'b' and not a separator, so only "" and "r" are reused.
  PrevData d(PathStyle::Posix);
  std::int64_t v = 0;
  std::vector<std::pair<std::string, std::int64_t>> want;
  for (const char* p : order) {
    d.set(p, ++v);
    // A repeated path keeps only its newest value, as set does. Values count up from 1, so a size
    // that landed on the wrong node shows.
    std::erase_if(want, [&](const auto& w) { return w.first == p; });
    want.emplace_back(p, v);
  }
  EXPECT_EQ(entryCount(d), want.size());
  for (const auto& [path, size] : want) {
    SCOPED_TRACE(path);
    EXPECT_EQ(d.find(path), std::optional<std::int64_t>(size));
  }
  EXPECT_EQ(d.find("/r/a/bc"), std::nullopt);
  EXPECT_EQ(d.find("/r/a/b/c//"), std::nullopt);
}

TEST(PrevData, AChainSetInAnyOrder) {
  // A deep tree's history lists its levels by size, so in no useful order:
  // ancestors of the last path come from the chain it left.
  std::vector<std::string> paths{"/t"};
  for (int i = 0; i < 3000; ++i) paths.push_back(paths.back() + "/d" + std::to_string(i % 7));
  std::vector<std::size_t> order(paths.size());
  // 7919 and 3001 have no common factor, so each position comes up once: 0, 1917, 833 and so on.
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = (i * 7919) % order.size();
  PrevData d(PathStyle::Posix);
  for (const std::size_t i : order) d.set(paths[i], static_cast<std::int64_t>(i));
  ASSERT_EQ(entryCount(d), paths.size());
  for (std::size_t i = 0; i < paths.size(); ++i)
    ASSERT_EQ(d.find(paths[i]), std::optional<std::int64_t>(static_cast<std::int64_t>(i))) << i;
  EXPECT_EQ(d.find(paths.back() + "/d0"), std::nullopt);
  EXPECT_EQ(d.find("/t/d1"), std::nullopt);
}

TEST(PrevData, InvalidBytesAreLookedUpAsTheHistoryStoresThem) {
  // The file holds each byte that is not valid UTF-8 as U+FFFD.
  PrevData d(PathStyle::Posix);
  d.set("/r/caf\xEF\xBF\xBD", 1);
  d.set("/r/\xEF\xBF\xBD\xEF\xBF\xBD-x", 2);
  d.set("/r/caf\xC3\xA9", 3);
  // A lone \xC3 is a lead byte without its follower, so it becomes one U+FFFD and meets the first
  // entry, while \xC3\xA9 is valid and keeps its own. Two bad bytes become two U+FFFD, so
  // "caf\xE9\xE9" finds nothing.
  expectLookups(d, {
      {"/r/caf\xE9", 1},         {"/r/caf\xE8", 1},  // one entry for both
      {"/r/caf\xEF\xBF\xBD", 1}, {"/r/\xFF\xFE-x", 2},
      {"/r/\xFE\xFF-x", 2},      {"/r/caf\xC3\xA9", 3},
      {"/r/caf\xC3", 1},         {"/r/caf", {}},
      {"/r/caf\xE9\xE9", {}},    {"/r/\xFF-x", {}},
  });
}

TEST(PrevData, ManyPathsLongPathsAndCopies) {
  PrevData d(PathStyle::Posix);
  const std::string longPath = "/" + std::string(300000, 'x');
  // A negative size needs both 32-bit halves to come back: -5 is stored as 0xFFFFFFFF and
  // 0xFFFFFFFB.
  d.set(longPath, -5);
  // The slot table starts at 256 and doubles when it would be over 70% full, first at the 180th
  // node, so these sets rebuild it repeatedly.
  for (int i = 0; i < 50000; ++i) d.set("/data/dir-" + std::to_string(i), i);
  d.set(longPath + "y", 6);
  const PrevData copy = d;
  for (const PrevData* p : {static_cast<const PrevData*>(&d), &copy}) {
    ASSERT_EQ(entryCount(*p), 50002u);
    for (int i = 0; i < 50000; i += 997) {
      SCOPED_TRACE(i);
      EXPECT_EQ(p->find("/data/dir-" + std::to_string(i)), std::optional<std::int64_t>(i));
    }
    EXPECT_EQ(p->find("/data/dir-50000"), std::nullopt);
    EXPECT_EQ(p->find(longPath), std::optional<std::int64_t>(-5));
    EXPECT_EQ(p->find(longPath + "y"), std::optional<std::int64_t>(6));
  }
}

using Entries = std::vector<std::pair<std::string, std::int64_t>>;
using SizeMap = std::map<std::string, std::int64_t>;

Entries entriesOf(const PrevData& d) {
  Entries out;
  // The view is valid only during the call, so the path is copied into a string.
  d.forEach([&](std::string_view path, std::int64_t size) { out.emplace_back(path, size); });
  return out;
}

TEST(PrevData, ForEachGivesEveryPathWhole) {
  // Paths that share elements, odd separators, the empty path, a later set
  // replacing an earlier one; each comes back once with its last size, and
  // is found by its exact text only. Windows paths split at '\', and a '/'
  // in them is kept as written.
  struct Case {
    PathStyle style;
    std::vector<std::string> order, absent;
  } cases[] = {
      {PathStyle::Posix,
       {"/r/a/b", "/r/a", "/r/ab", "", "a//b/", "/", "//", "/r/a/", "/r/a/b/c", "r/a", "/r/a",
        "/r/caf\xEF\xBF\xBD", "/x/", "C:\\r\\a"},
       {"/r/a//b", "/r", "C:\\r", "C:/r/a"}},
      {PathStyle::Windows,
       {"C:\\r\\a\\b", "C:\\r\\a", "C:\\r\\ab", "", "a\\\\b\\", "\\", "C:", "C:\\r/a",
        "\\\\srv\\share\\x", "\\\\srv\\share", "C:\\r\\a", "/r/a", "C:\\r\\caf\xEF\xBF\xBD"},
       {"C:/r/a/b", "C:\\r", "C:\\r\\a\\", "\\\\srv", "C:\\r\\a/b", "/r"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.style == PathStyle::Posix ? "POSIX" : "Windows");
    PrevData d(c.style);
    std::int64_t v = 0;
    SizeMap want;
    for (const std::string& p : c.order) {
      d.set(p, ++v);
      want[p] = v;
    }
    const Entries got = entriesOf(d);
    // The counts are compared first, because building the map would hide a path given twice.
    EXPECT_EQ(got.size(), want.size());
    EXPECT_EQ(SizeMap(got.begin(), got.end()), want);
    for (const auto& [path, size] : want) EXPECT_EQ(d.find(path), std::optional<std::int64_t>(size)) << path;
    for (const std::string& path : c.absent) EXPECT_EQ(d.find(path), std::nullopt) << path;
    EXPECT_TRUE(entriesOf(PrevData(c.style)).empty());
  }
}

TEST(PrevData, ForEachGivesParentsBeforeChildrenElseTheFilesOrder) {
  PrevData d(PathStyle::Posix);
  // Nodes are made in the order "", x, b, y, a, c, d. "/x" gets its size third, but its node is
  // older than b's, so it is given first.
  for (const char* p : {"/x/b", "/y", "/x", "/x/a", "/y/c/d", "/y/c"}) d.set(p, 1);
  std::vector<std::string> paths;
  for (const auto& [path, size] : entriesOf(d)) paths.push_back(path);
  EXPECT_EQ(paths, (std::vector<std::string>{"/x", "/x/b", "/y", "/x/a", "/y/c", "/y/c/d"}));
}

TEST(PrevData, ForEachOnABigDeepHistory) {
  // A chain 3,000 deep and a wide level: each path's depth is walked once.
  PrevData d(PathStyle::Posix);
  SizeMap want;
  std::string path = "/t";
  for (int i = 0; i < 3000; ++i) {
    path += "/d" + std::to_string(i % 7);
    want[path] = i;
  }
  for (int i = 0; i < 20000; ++i) want["/w/dir-" + std::to_string(i)] = -i;
  // The map hands paths over in byte order, "/t/d0" before "/t/d0/d1", so each set in the chain
  // goes one level below the last.
  for (const auto& [p, size] : want) d.set(p, size);
  const Entries got = entriesOf(d);
  EXPECT_EQ(SizeMap(got.begin(), got.end()), want);
}

}  // namespace
}  // namespace heftscan
