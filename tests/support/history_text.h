#pragma once
// The history document as text in memory: a ReadBytes over bytes for the
// reader, and the writer's whole document as one string.

#include <cstddef>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "common/records.h"
#include "history/json_reader.h"

namespace heftscan::testing {

// A ReadBytes over `bytes`, which must outlive it, handing out at most
// `maxPerRead` bytes per call.
ReadBytes readFromMemory(std::string_view bytes,
                         std::size_t maxPerRead = std::numeric_limits<std::size_t>::max());

// What writeHistoryDocument hands out, as one string.
std::string historyDocument(std::string_view timestamp, const std::vector<FolderSize>& folders);

}  // namespace heftscan::testing
