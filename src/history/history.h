#pragma once
// The history file: the previous run's sizes and when they were saved.
// json_writer lays the document out, json_reader reads it back strictly,
// timestamp turns the save time into text and back, and platform/files
// does the disk work, replacing the file so a failed save keeps the old one.

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "common/path.h"
#include "common/records.h"
#include "common/result.h"
#include "history/prev_data.h"
#include "history/timestamp.h"
#include "platform/history_file.h"

namespace heftscan {

// What was found in the history's place.
enum class HistoryState {
  Absent,    // no file there
  Read,      // read whole and accepted
  Rejected,  // a file that could not be opened or read, or was malformed
  Refused,   // something that may not be used: not a regular file, or a
             // link another user could have planted (see platform/history_file.h)
};

struct LoadedHistory {
  PrevData Sizes;
  // Absent when there is no history or it held the zero time.
  std::optional<WallTime> Timestamp;
  HistoryState State = HistoryState::Absent;
  // Why it was Refused.
  std::string RefusedWhy;
};

// "<home>/.heftscan/db.json", `home` kept as given (its ".." is the
// system's to resolve), or "./heftscan-db.json" when `home` is unset or
// empty.
std::string getDbPath(const std::optional<std::string>& home);

// Never fails: anything but a Read file is an empty history. In two steps,
// so that the file can be opened before the walk takes every free
// descriptor and read while the walk runs.
struct HistoryFile {
  std::optional<InputFile> File;  // when it could be opened
  HistoryState State = HistoryState::Absent;
  std::string RefusedWhy;
};
HistoryFile openPreviousData(const std::string& dbPath);
LoadedHistory loadPreviousData(HistoryFile file);

// False when saving `folders` over the history `h` would lose what the
// run did not read: the history was Rejected (it may hold sizes that only
// could not be read) and `complete` is false.
bool maySaveOver(const LoadedHistory& h, bool complete);

// Creates the file's folder (0750) and replaces the file with every record's
// path and size, stamped with `now`. The error names the call and path that
// failed; the previous file is then left as it was.
//
// A size this run did not measure is not written as a measurement: a record
// that is not Measured is saved with its size in `previous` where that has
// one, and every entry of `previous` below it (which the walk never reached)
// is saved as it was. `style` is how the walk wrote the paths. A run that
// measured every record costs nothing more.
Status saveCurrentData(const std::string& dbPath, const std::vector<FolderSize>& folders,
                       const PrevData& previous, std::chrono::system_clock::time_point now,
                       PathStyle style = kNativePathStyle);
// The same, stamped with the current time.
Status saveCurrentData(const std::string& dbPath, const std::vector<FolderSize>& folders,
                       const PrevData& previous, PathStyle style = kNativePathStyle);

// "\nTime since last scan: ...\n", or empty when there is no timestamp.
std::string timeSinceLastScan(const LoadedHistory& h, std::chrono::system_clock::time_point now);

}  // namespace heftscan
