#include "scan/bfs_scan.h"

namespace heftscan {

std::vector<FolderSize> bfsScan(const StopRequest& ctx, const std::string& root,
                                const std::vector<std::string>& excludes,
                                std::chrono::nanoseconds slowThreshold,
                                BoundedQueue<progressUpdate>& progChan, FileSystem& fs,
                                ScanNotes* notes) {
  return bfsScanWithClock<MonotonicClock>(ctx, root, excludes, slowThreshold, progChan, fs, notes);
}

}  // namespace heftscan
