#pragma once
// The breadth-first walk. One directory is listed at a time, in the calling
// thread; each listing is read whole and sorted before it is examined. Every
// directory met gets one FolderSize record (its own files only); excluded,
// unreadable and too-slow directories are records with Skipped set, and
// nothing below them is visited. One progressUpdate goes out per listed
// directory. The stop request is tested before each directory is taken.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "categories/categories.h"
#include "common/bounded_queue.h"
#include "common/path.h"
#include "common/records.h"
#include "common/stop_request.h"
#include "platform/clock.h"
#include "platform/filesystem.h"
#include "scan/exclude.h"

namespace heftscan {

// The walk's records. A directory is kept as its parent's position and its
// own name, not as a full path: a few bytes per directory instead of a
// string each, which is most of the walk's memory on a big tree. Full paths
// are built when a directory is listed and once more when the records are
// handed out. A hash index over the full paths finds an existing record.
class FolderMap {
 public:
  static constexpr std::uint32_t kNoParent = 0xFFFFFFFFu;

  std::size_t size() const { return nodes_.size(); }
  // The record for `path` (a full path), created when there is none.
  std::size_t ensure(std::string_view path);
  // The record for the child `name` of record `parent`, whose path is
  // `parentPath`; the child's path is joinClean(base, name), where `base` is
  // `parentPath` cleaned for the first record (the root, kept as given) and
  // `parentPath` itself for every other one.
  std::size_t ensureChild(std::size_t parent, std::string_view parentPath, std::string_view name);
  // Writes record `at`'s full path into `out`.
  void pathOf(std::size_t at, std::string& out) const;

  void setResult(std::size_t at, std::int64_t size, bool skipped, const CategoryAccumulator& acc) {
    Node& n = nodes_[at];
    n.Size = size;
    n.Skipped = skipped;
    n.FileTypes.assign(acc);
  }
  void setSkipped(std::size_t at) { nodes_[at].Skipped = true; }

  // Moves every record out, in creation order, leaving the map empty.
  std::vector<FolderSize> release();

 private:
  struct Node {
    std::uint64_t NameOff;
    std::uint32_t NameLen;
    std::uint32_t Parent;  // kNoParent: the name is the full path
    std::int64_t Size;
    CategoryTotals FileTypes;
    std::uint32_t Hash;
    bool Skipped;
  };

  void fullPath(std::size_t at, std::string& out) const;
  std::string_view nameOf(const Node& n) const { return std::string_view(names_).substr(n.NameOff, n.NameLen); }
  // The text that children of `at` are joined to.
  std::string_view baseOf(std::size_t at, std::string_view path);
  std::size_t find(std::string_view path, std::uint32_t hash) const;
  std::size_t add(std::string_view name, std::uint32_t parent, std::uint32_t hash);
  void grow();

  std::deque<Node> nodes_;  // never moves, so growth costs no copy
  std::string names_;
  std::vector<std::uint32_t> slots_;  // record position + 1; 0 is free
  std::string rootBase_;
  bool rootBaseSet_ = false;
  mutable std::string scratch_;
  mutable std::vector<std::uint32_t> chain_;
  mutable std::size_t cachedParent_ = kNoParent;  // whose path cachedBase_ holds
  mutable std::string cachedBase_;
  std::size_t hashedParent_ = kNoParent;  // whose "base/" hashedBase_ is
  std::uint32_t hashedBase_ = 0;
};

// The record for `path`, created (Size 0, not skipped, no categories) when
// there is none. Returns its position in the map.
std::size_t ensureFolder(FolderMap& m, std::string path);

// Walks `root` and returns one record per directory met, sorted by Size,
// largest first (ties keep the walk's order). Never fails: the list holds at
// least the root's record. Updates the walk cannot deliver (the queue closed
// or the stop raised) are dropped.
std::vector<FolderSize> bfsScan(const StopRequest& ctx, const std::string& root,
                                const std::vector<std::string>& excludes,
                                std::chrono::nanoseconds slowThreshold,
                                BoundedQueue<progressUpdate>& progChan,
                                FileSystem& fs = realFileSystem());

// The same walk with a chosen clock, so tests can make a directory slow.
template <class Clock>
std::vector<FolderSize> bfsScanWithClock(const StopRequest& ctx, const std::string& root,
                                         const std::vector<std::string>& excludes,
                                         std::chrono::nanoseconds slowThreshold,
                                         BoundedQueue<progressUpdate>& progChan, FileSystem& fs);

// Moves the records out of the map, sorted by Size descending, ties in
// creation order.
std::vector<FolderSize> sortedRecords(FolderMap& m);

template <class Clock>
std::vector<FolderSize> bfsScanWithClock(const StopRequest& ctx, const std::string& root,
                                         const std::vector<std::string>& excludes,
                                         std::chrono::nanoseconds slowThreshold,
                                         BoundedQueue<progressUpdate>& progChan, FileSystem& fs) {
  FolderMap results;
  std::deque<std::uint32_t> queue;
  queue.push_back(static_cast<std::uint32_t>(ensureFolder(results, root)));
  std::int64_t dirCount = 0;
  std::int64_t totalBytes = 0;
  Listing listing;
  CategoryAccumulator acc;
  std::string path;

  while (!queue.empty() && !ctx.raised()) {
    const std::size_t at = queue.front();
    queue.pop_front();
    results.pathOf(at, path);

    if (isExcluded(path, excludes)) {
      results.setSkipped(at);
      continue;
    }

    const auto start = Clock::now();
    bool skipThis = false;
    std::int64_t localSize = 0;
    acc = CategoryAccumulator{};
    if (!fs.listDir(path, listing).ok()) {
      skipThis = true;
      listing.clear();
    } else {
      for (const DirEntry& e : listing.entries()) {
        if (Clock::now() - start > slowThreshold) {
          skipThis = true;
          break;
        }
        if (e.IsDir) continue;
        acc.add(classifyExtension(e.Name), e.Size);
        localSize += e.Size;
      }
    }
    results.setResult(at, localSize, skipThis, acc);

    ++dirCount;
    if (!skipThis) {
      totalBytes += localSize;
      // Queued before the update goes out, so the path can move into it.
      for (const DirEntry& e : listing.entries()) {
        if (!e.IsDir) continue;
        queue.push_back(static_cast<std::uint32_t>(results.ensureChild(at, path, e.Name)));
      }
    }
    progChan.send(progressUpdate{std::move(path), dirCount, totalBytes});
    path.clear();
  }
  return sortedRecords(results);
}

}  // namespace heftscan
