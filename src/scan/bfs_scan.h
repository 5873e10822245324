#pragma once
// The breadth-first walk. One directory is listed at a time, in the calling
// thread, opened below its parent's open directory; each listing is read
// whole and sorted before it is examined. Every directory met gets one
// FolderSize record (its own files only); excluded, unreadable and too-slow
// directories are records with Skipped set, and nothing below them is
// visited. A record whose directory was not read whole (unreadable, given up,
// or still queued at a stop) has Measured clear. One progressUpdate goes out per listed directory. The stop
// request is tested before each directory is taken.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "categories/categories.h"
#include "common/bounded_queue.h"
#include "common/records.h"
#include "common/stop_request.h"
#include "platform/clock.h"
#include "platform/filesystem.h"
#include "scan/exclude.h"
#include "scan/folder_map.h"
#include "scan/open_dirs.h"

namespace heftscan {

// What a walk met besides its records, for the run's warnings.
struct ScanNotes {
  // The root itself could not be opened or listed.
  std::optional<Error> RootError;
  // Not even one descriptor could be had: every directory from then on was
  // skipped.
  std::optional<Error> OutOfDescriptors;
};

// Walks `root` and returns one record per directory met, sorted by Size,
// largest first (ties keep the walk's order). Never fails: the list holds at
// least the root's record. Updates the walk cannot deliver (the queue closed
// or the stop raised) are dropped. A listing that runs past `slowThreshold`
// is given up between system calls, not only between entries. `notes`, when
// given, learns what the run should warn of.
template <class Clock = MonotonicClock>
std::vector<FolderSize> bfsScanWithClock(const StopRequest& ctx, const std::string& root,
                                         const std::vector<std::string>& excludes,
                                         std::chrono::nanoseconds slowThreshold,
                                         BoundedQueue<progressUpdate>& progChan, FileSystem& fs,
                                         ScanNotes* notes = nullptr) {
  FolderMap results(fs.pathStyle());
  // Records are made in the order their directories are queued, so the
  // queue is simply the records from `next` on.
  std::uint32_t next = ensureFolder(results, root);
  const std::uint32_t rootAt = next;
  OpenDirs open(fs, results);
  std::int64_t dirCount = 0;
  std::int64_t totalBytes = 0;
  Listing listing;
  CategoryAccumulator acc;

  while (next < results.size() && !ctx.raised()) {
    const std::uint32_t at = next++;
    const std::uint32_t parent = results.parentOf(at);
    // Children of one parent leave the queue together: after its last one,
    // the parent's directory is no longer needed.
    const bool lastOfParent =
        parent != FolderMap::kNoParent && (next == results.size() || results.parentOf(next) != parent);
    const std::string_view path = results.pathOf(at);

    // A child's last element is its name; only a top's must be found.
    const std::string_view last =
        parent == FolderMap::kNoParent ? lastElement(path, results.pathStyle()) : results.nameOf(at);
    if (isExcludedAs(path, last, excludes)) {
      results.setSkipped(at);
      if (lastOfParent) open.done(parent);
      continue;
    }

    const auto started = Clock::now();
    auto overTime = [&] { return Clock::now() - started > slowThreshold; };
    bool skipThis = true;
    std::int64_t localSize = 0;
    acc = CategoryAccumulator{};
    Result<DirHandle> dir = open.open(at);
    if (lastOfParent) open.done(parent);
    if (dir.ok()) {
      const Result<ListEnd> end = fs.listDir(dir.value(), path, listing, GiveUp(overTime));
      skipThis = !end.ok() || end.value() != ListEnd::Complete;
      if (!end.ok() && notes && at == rootAt) notes->RootError = end.error();
    } else if (notes && at == rootAt) {
      notes->RootError = dir.error();
    }
    if (skipThis) {
      listing.clear();
    } else {
      for (const DirEntry& e : listing.entries()) {
        if (overTime()) {
          skipThis = true;
          break;
        }
        if (e.IsDir) continue;
        acc.add(classifyExtension(e.Name), e.Size);
        localSize = saturatingAdd(localSize, e.Size);
      }
    }
    results.setResult(at, localSize, skipThis, acc);

    ++dirCount;
    bool queuedChild = false;
    if (!skipThis) {
      totalBytes = saturatingAdd(totalBytes, localSize);
      for (const DirEntry& e : listing.entries()) {
        if (!e.IsDir) continue;
        results.addChild(at, e.Name);
        queuedChild = true;
      }
    }
    if (dir.ok()) {
      if (queuedChild) {
        open.hold(at, dir.value());
      } else {
        open.close(dir.value());
      }
    }
    progChan.sendInPlace([&](progressUpdate& u) {
      u.CurrentDir.assign(path);
      u.NumDirs = dirCount;
      u.BytesTotal = totalBytes;
    });
  }
  if (notes) notes->OutOfDescriptors = open.exhausted();
  return sortedRecords(results);
}

// The walk with the monotonic clock and, by default, the real file system.
std::vector<FolderSize> bfsScan(const StopRequest& ctx, const std::string& root,
                                const std::vector<std::string>& excludes,
                                std::chrono::nanoseconds slowThreshold,
                                BoundedQueue<progressUpdate>& progChan,
                                FileSystem& fs = realFileSystem(), ScanNotes* notes = nullptr);

}  // namespace heftscan
