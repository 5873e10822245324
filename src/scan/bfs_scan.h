#pragma once
// The breadth-first walk. One directory is listed at a time, in the calling
// thread, opened below its parent's open directory; each listing is read
// whole and sorted before it is examined. Every directory met gets one
// FolderSize record (its own files only); excluded, unreadable and too-slow
// directories are records with Skipped set, and nothing below them is
// visited. A record whose directory was not read whole (excluded,
// unreadable, given up, or still queued at a stop) has Measured clear. One progressUpdate goes out
// per listed directory. The stop request is tested before each directory is
// taken.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/bounded_queue.h"
#include "common/records.h"
#include "common/stop_request.h"
#include "platform/filesystem.h"
#include "platform/interrupt.h"

namespace heftscan {

// What a walk met besides its records, for the run's warnings.
struct ScanNotes {
  // The root itself could not be opened or listed.
  std::optional<Error> RootError;
  // Not even one descriptor could be had: every directory from then on was
  // skipped.
  std::optional<Error> OutOfDescriptors;
  // The root, opened again by its path, was another directory: every
  // directory that needed it from then on was skipped.
  std::optional<Error> RootReplaced;
  // The walk moved the working directory and could not set it back, since
  // the one the process started in was deleted: relative paths now lead
  // into the tree.
  bool WorkingDirLost = false;
  // Something the walk set out to read was not read whole: a directory
  // unreadable or given up, one still queued at a stop, or the root
  // excluded. An excluded directory below the root leaves it false.
  bool Incomplete = false;
};

// Where the walk reads the time: tests give it one of their own. A change
// of `Continues` between two readings means the process was stopped and
// continued: the directory's time starts again then, so that time spent
// stopped does not count against the limit.
struct ScanClock {
  std::chrono::steady_clock::time_point (*Now)() = &std::chrono::steady_clock::now;
  const std::atomic<std::uint32_t>* Continues = &continueCount();
};

// Walks `root` and returns one record per directory met, sorted by Size,
// largest first (ties keep the walk's order). Never fails: the list holds at
// least the root's record. Updates the walk cannot deliver (the queue closed
// or the stop raised) are dropped. A listing that runs past `slowThreshold`
// is given up between system calls, not only between entries. `notes`, when
// given, learns what the run should warn of.
std::vector<FolderSize> bfsScan(const StopRequest& ctx, const std::string& root,
                                const std::vector<std::string>& excludes,
                                std::chrono::nanoseconds slowThreshold,
                                BoundedQueue<progressUpdate>& progChan,
                                FileSystem& fs = realFileSystem(), ScanNotes* notes = nullptr,
                                ScanClock clock = {});

}  // namespace heftscan
