/*
 * Carries folder sizes from one run to the next through a file on disk. openPreviousData
 * classifies what lies at the path, and loadPreviousData takes over that result, parses the file
 * and may turn Read into Rejected. Saving makes the folder, fixes the timestamp, streams the
 * document into a FileReplacer and commits only after every write succeeded. saveCurrentData does
 * not consult maySaveOver itself, so a caller has to ask before saving.
 */
#include "history/history.h"

#include <chrono>
#include <limits>

#include "common/path.h"
#include "history/json_reader.h"
#include "history/json_writer.h"
#include "history/saved_entries.h"
#include "platform/local_time.h"

namespace heftscan {

namespace {

constexpr unsigned kFolderMode = 0750;
// Written in pieces as large as those read.
constexpr std::size_t kWriteChunk = kReadChunkBytes;

}  // namespace

std::string getDbPath(const std::optional<std::string>& home) {
  if (!home || home->empty()) return "./heftscan-db.json";
  return joinPath(joinPath(*home, ".heftscan"), "db.json");
}

HistoryFile openPreviousData(const std::string& dbPath) {
  Result<InputFile> file = InputFile::open(dbPath);
  HistoryFile h;
  if (file) {
    h.File = std::move(file.value());
    // Provisional: the file has only been opened, and loadPreviousData changes this to Rejected
    // when the content does not parse.
    h.State = HistoryState::Read;
  } else if (file.error().Refused) {
    h.State = HistoryState::Refused;
    h.RefusedWhy = file.error().Text;
  } else if (!isMissing(file.error())) {
    // A missing file falls through and stays Absent; any other failure may hide a real history,
    // which maySaveOver then keeps from an incomplete run.
    h.State = HistoryState::Rejected;
  }
  return h;
}

LoadedHistory loadPreviousData(HistoryFile file) {
  LoadedHistory h;
  h.State = file.State;
  h.RefusedWhy = std::move(file.RefusedWhy);
  // Absent, Refused and unopenable files end here, with the state found at opening and no sizes.
  if (!file.File) return h;
  InputFile& in = *file.File;
  std::optional<HistoryDocument> doc = readHistoryDocument(
      [&in](char* buf, std::size_t cap) { return in.read(buf, cap); });
  if (!doc) {
    h.State = HistoryState::Rejected;
    return h;
  }
  h.Sizes = std::move(doc->Sizes);
  if (doc->Timestamp && *doc->Timestamp != kZeroTime) h.Timestamp = doc->Timestamp;
  return h;
}

bool maySaveOver(const LoadedHistory& h, bool complete) {
  return complete || h.State != HistoryState::Rejected;
}

Status saveCurrentData(const std::string& dbPath, const std::vector<FolderSize>& folders,
                       const PrevData& previous, std::chrono::system_clock::time_point now,
                       PathStyle style) {
  if (Status made = makeDirs(parentDir(dbPath), kFolderMode); !made) return made;
  // The offset is looked up for the saved moment itself, so a zone with daylight saving gets the
  // one in force then.
  const WallTime t = toWallTime(now);
  const std::string timestamp = formatTimestamp(t, localOffsetSeconds(t.Seconds));

  Result<FileReplacer> opened = FileReplacer::begin(dbPath);
  if (!opened) return opened.error();
  FileReplacer& file = opened.value();
  // A device or pipe gets the document in a single write; a temporary file
  // is streamed, so the document never sits whole in memory.
  const std::size_t chunk = file.inPlace() ? std::numeric_limits<std::size_t>::max() : kWriteChunk;
  const auto sink = [&file](std::string_view piece) { return file.write(piece); };
  const Status written = [&] {
    if (allMeasured(folders)) return writeHistoryDocument(timestamp, folders, chunk, sink);
    SavedEntries entries(folders, previous, style);
    return writeHistoryDocument(
        timestamp, [&entries](HistoryEntry& e) { return entries.next(e); }, chunk, sink);
  }();
  // Returning before commit is what leaves the previous file in place.
  if (!written) return written;
  return file.commit();
}

Status saveCurrentData(const std::string& dbPath, const std::vector<FolderSize>& folders,
                       const PrevData& previous, PathStyle style) {
  return saveCurrentData(dbPath, folders, previous, std::chrono::system_clock::now(), style);
}

std::string timeSinceLastScan(const LoadedHistory& h, std::chrono::system_clock::time_point now) {
  if (!h.Timestamp) return {};
  return "\nTime since last scan: " + roundedDurationText(*h.Timestamp, toWallTime(now)) + "\n";
}

}  // namespace heftscan
