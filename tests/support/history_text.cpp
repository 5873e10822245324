/*
 * Replaces the history file with memory on both sides: bytes are served to the reader in pieces of
 * a chosen size, and the writer's pieces are gathered into one string.
 */
#include "support/history_text.h"

#include <algorithm>
#include <cstring>

#include "common/result.h"
#include "history/json_writer.h"

namespace heftscan::testing {

ReadBytes readFromMemory(std::string_view bytes, std::size_t maxPerRead) {
  return [bytes, maxPerRead, offset = std::size_t{0}](
             char* buf, std::size_t cap) mutable -> Result<std::size_t> {
    // The offset lives in the closure, so each call goes on where the last ended: 10 bytes at 4
    // per read give 4, 4, 2, then 0 for the end.
    const std::size_t n = std::min({cap, maxPerRead, bytes.size() - offset});
    if (n > 0) std::memcpy(buf, bytes.data() + offset, n);
    offset += n;
    return n;
  };
}

std::string historyDocument(std::string_view timestamp, const std::vector<FolderSize>& folders) {
  std::string doc;
  (void)writeHistoryDocument(timestamp, folders, std::numeric_limits<std::size_t>::max(),
                             [&doc](std::string_view piece) -> Status {
                               doc.append(piece);
                               return Ok{};
                             });
  return doc;
}

}  // namespace heftscan::testing
