#include "scan/bfs_scan.h"

#include "categories/categories.h"
#include "scan/exclude.h"
#include "scan/folder_map.h"
#include "scan/open_dirs.h"

namespace heftscan {

std::vector<FolderSize> bfsScan(const StopRequest& ctx, const std::string& root,
                                const std::vector<std::string>& excludes,
                                std::chrono::nanoseconds slowThreshold,
                                BoundedQueue<progressUpdate>& progChan, FileSystem& fs, ScanNotes* notes,
                                ScanClock clock) {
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
      if (notes && at == rootAt) notes->Incomplete = true;
      if (lastOfParent) open.done(parent);
      continue;
    }

    // The count first: a stop between the two readings then shows as a
    // change at the next check instead of as time spent.
    std::uint32_t continues = clock.Continues->load(std::memory_order_relaxed);
    auto started = clock.Now();
    auto overTime = [&] {
      const auto now = clock.Now();
      const std::uint32_t seen = clock.Continues->load(std::memory_order_relaxed);
      if (seen != continues) {
        continues = seen;
        started = clock.Now();
        return false;
      }
      return now - started > slowThreshold;
    };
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
    if (notes && skipThis) notes->Incomplete = true;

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
  if (notes) {
    notes->OutOfDescriptors = open.exhausted();
    notes->RootReplaced = open.replaced();
    notes->WorkingDirLost = !open.endAlone();
    if (next < results.size()) notes->Incomplete = true;
  }
  return sortedRecords(results);
}

}  // namespace heftscan
