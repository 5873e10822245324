#pragma once
// The history file: the previous run's sizes and when they were saved.

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "common/prev_data.h"
#include "common/records.h"
#include "common/result.h"

namespace heftscan {

struct LoadedHistory {
  PrevData Sizes;
  // Absent when there is no history or it held the zero time.
  std::optional<std::chrono::system_clock::time_point> Timestamp;
};

// "<home>/.heftscan/db.json", or "./heftscan-db.json" when `home` is unset or empty.
std::string getDbPath(const std::optional<std::string>& home);

// Never fails: a missing, unreadable or rejected file is an empty history.
LoadedHistory loadPreviousData(const std::string& dbPath);

// Writes every record's path and size with the current time.
Status saveCurrentData(const std::string& dbPath, const std::vector<FolderSize>& folders);

// "\nTime since last scan: ...\n", or empty when there is no timestamp.
std::string timeSinceLastScan(const LoadedHistory& h, std::chrono::system_clock::time_point now);

}  // namespace heftscan
