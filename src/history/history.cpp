#include "history/history.h"

// Temporary: no history until the history file lands.
namespace heftscan {

std::string getDbPath(const std::optional<std::string>& home) {
  if (!home || home->empty()) return "./heftscan-db.json";
  return *home + "/.heftscan/db.json";
}
LoadedHistory loadPreviousData(const std::string&) { return {}; }
Status saveCurrentData(const std::string&, const std::vector<FolderSize>&) { return Ok{}; }
std::string timeSinceLastScan(const LoadedHistory&, std::chrono::system_clock::time_point) { return {}; }

}  // namespace heftscan
