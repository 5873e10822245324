#pragma once
// The final report: a header, then for each of the `top` largest directories
// a row with size text, path, skipped note and change since the last run, and
// a row with its category shares, aligned in columns.

#include <cstdint>
#include <string>
#include <vector>

#include "common/prev_data.h"
#include "common/records.h"
#include "platform/console.h"

namespace heftscan {

// Writes the report for `list` (sorted largest first) to `out`, flushing once
// at the end.
void printReport(OutputSink& out, const std::vector<FolderSize>& list, std::int32_t top,
                 const std::string& root, const PrevData& prevData);

}  // namespace heftscan
