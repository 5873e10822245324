#include "output/report.h"

// Temporary plain listing until the formatted report lands.
namespace heftscan {

void printReport(OutputSink& out, const std::vector<FolderSize>& list, std::int32_t top,
                 const std::string& root, const PrevData&) {
  out.write("Top " + std::to_string(top) + " largest directories in '" + root + "':\n");
  std::int32_t count = 0;
  for (const FolderSize& r : list) {
    if (count >= top) break;
    out.write(std::to_string(r.Size) + "\t" + r.Path + (r.Skipped ? " (skipped)" : "") + "\n");
    ++count;
  }
  out.flush();
}

}  // namespace heftscan
