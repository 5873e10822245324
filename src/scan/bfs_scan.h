#pragma once
// The breadth-first walk. One directory is listed at a time, in the calling
// thread; each listing is read whole and sorted before it is examined. Every
// directory met gets one FolderSize record (its own files only); excluded,
// unreadable and too-slow directories are records with Skipped set, and
// nothing below them is visited. One progressUpdate goes out per listed
// directory. The stop request is tested before each directory is taken.

#include <chrono>
#include <cstddef>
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

// The walk's records by path. Records never move once created, so the index
// can key on views of their own paths.
struct FolderMap {
  std::deque<FolderSize> Records;
  std::unordered_map<std::string_view, std::size_t> Index;
};

// The record for `path`, created (Size 0, not skipped, no categories) when
// there is none. Returns its position in m.Records.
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
  std::deque<std::size_t> queue;
  queue.push_back(ensureFolder(results, root));
  std::int64_t dirCount = 0;
  std::int64_t totalBytes = 0;
  Listing listing;
  CategoryAccumulator acc;

  while (!queue.empty() && !ctx.raised()) {
    const std::size_t at = queue.front();
    queue.pop_front();
    // Copied: `path` must outlive insertions into the map below.
    const std::string path = results.Records[at].Path;

    if (isExcluded(path, excludes)) {
      results.Records[at].Skipped = true;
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

    FolderSize& rec = results.Records[at];
    rec.Size = localSize;
    rec.Skipped = skipThis;
    rec.FileTypes.assign(acc);

    ++dirCount;
    if (!skipThis) totalBytes += localSize;
    progChan.send(progressUpdate{path, dirCount, totalBytes});

    if (skipThis) continue;
    // The root keeps its text as given; its children are cleaned once here.
    const std::string base = at == 0 ? cleanPath(path) : path;
    for (const DirEntry& e : listing.entries()) {
      if (!e.IsDir) continue;
      queue.push_back(ensureFolder(results, joinClean(base, e.Name)));
    }
  }
  return sortedRecords(results);
}

}  // namespace heftscan
