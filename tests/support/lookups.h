#pragma once
// What tests ask of paths, the records and the history that the program
// itself never needs.

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include "common/path.h"
#include "common/records.h"
#include "history/history.h"
#include "history/prev_data.h"

namespace heftscan::testing {

// appendJoined as a new string.
inline std::string joinClean(std::string_view cleanDir, std::string_view name,
                             PathStyle style = kNativePathStyle) {
  std::string out(cleanDir);
  appendJoined(out, name, style);
  return out;
}

// The present categories and their totals.
inline std::map<CategoryId, std::int64_t> totalsOf(const CategoryTotals& t) {
  std::map<CategoryId, std::int64_t> out;
  t.forEach([&](CategoryId id, std::int64_t total) { out.emplace(id, total); });
  return out;
}

inline std::size_t entryCount(const PrevData& d) {
  std::size_t n = 0;
  d.forEach([&](std::string_view, std::int64_t) { ++n; });
  return n;
}

// The history at `dbPath`, opened and read in one step.
inline LoadedHistory loadHistoryAt(const std::string& dbPath) {
  return loadPreviousData(openPreviousData(dbPath));
}

}  // namespace heftscan::testing
