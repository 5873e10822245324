#include "scan/bfs_scan.h"

#include <algorithm>

namespace heftscan {

std::size_t ensureFolder(FolderMap& m, std::string path) {
  if (auto it = m.Index.find(path); it != m.Index.end()) return it->second;
  const std::size_t at = m.Records.size();
  m.Records.push_back(FolderSize{std::move(path), 0, false, {}});
  m.Index.emplace(m.Records.back().Path, at);
  return at;
}

std::vector<FolderSize> sortedRecords(FolderMap& m) {
  m.Index.clear();
  std::vector<FolderSize> out;
  out.reserve(m.Records.size());
  for (auto& r : m.Records) out.push_back(std::move(r));
  m.Records.clear();
  std::stable_sort(out.begin(), out.end(),
                   [](const FolderSize& a, const FolderSize& b) { return a.Size > b.Size; });
  return out;
}

std::vector<FolderSize> bfsScan(const StopRequest& ctx, const std::string& root,
                                const std::vector<std::string>& excludes,
                                std::chrono::nanoseconds slowThreshold,
                                BoundedQueue<progressUpdate>& progChan, FileSystem& fs) {
  return bfsScanWithClock<MonotonicClock>(ctx, root, excludes, slowThreshold, progChan, fs);
}

}  // namespace heftscan
