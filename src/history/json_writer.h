#pragma once
// Writes the history document: the save time and one {path, size} object
// per directory, indented two spaces per level, one member per line, with a
// final line feed. Strings are escaped so that the file is valid UTF-8 and
// safe to paste into HTML: "&", "<", ">" and U+2028/U+2029 become \u
// escapes, and every byte that is not valid UTF-8 becomes \ufffd.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "common/records.h"
#include "common/result.h"

namespace heftscan {

// Appends `s` as a quoted JSON string.
void appendJsonString(std::string& out, std::string_view s);

// Hands the document to `sink` in pieces of about `chunkBytes` (the last
// one shorter), stopping at the first failed piece and returning its error.
// A `chunkBytes` at least the document's size gives it in one piece.
Status writeHistoryDocument(std::string_view timestamp, const std::vector<FolderSize>& folders,
                            std::size_t chunkBytes,
                            const std::function<Status(std::string_view)>& sink);

// One entry of the document.
struct HistoryEntry {
  std::string_view Path;
  std::int64_t Size = 0;
};

// The same with the entries that `next` hands out: it fills in the next one
// and returns true, or returns false after the last.
Status writeHistoryDocument(std::string_view timestamp,
                            const std::function<bool(HistoryEntry&)>& next, std::size_t chunkBytes,
                            const std::function<Status(std::string_view)>& sink);

}  // namespace heftscan
