#pragma once
// What a save writes when the run did not measure every directory. A size
// this run did not measure is not written as a measurement: such a record
// keeps the size the previous history had for it (its own Size when it had
// none), and the previous entries below it, which this run never visited,
// are carried over unchanged. Everything else is this run's.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "common/path.h"
#include "common/records.h"
#include "history/json_writer.h"
#include "history/prev_data.h"

namespace heftscan {

// The directories of a run that it did not measure, and the test whether a
// path, in the form the history keeps it, lies strictly below one of them,
// element by element: "/a/b" is below "/a", "/ab" is not. Paths are as the
// walk writes them in `style`; a top may be given uncleaned ("./w/").
class UnmeasuredDirs {
 public:
  explicit UnmeasuredDirs(PathStyle style) : style_(style) {}

  void add(std::string_view path);
  bool empty() const { return starts_.empty() && !currentFolder_; }
  // Hashes only the prefixes of `path` that end at a separator and are as
  // long as some directory's start: most paths cost one scan of their bytes.
  bool below(std::string_view path) const;

 private:
  struct Hash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const;
  };
  bool belowClean(std::string_view path) const;
  bool belowCurrentFolder(std::string_view path) const;

  PathStyle style_;
  // What the path of each one's child begins with: "/a/" for "/a", "/" for
  // "/", "C:" for "C:". "." and the empty path have no such text: any
  // relative path that does not climb out is below them.
  std::unordered_set<std::string, Hash, std::equal_to<>> starts_;
  std::vector<bool> lengths_;  // [n]: some start is n bytes long
  bool currentFolder_ = false;
};

// The entries to save for `folders` (sorted by Size, largest first) against
// the history `previous`, in saved order: by saved size, largest first; at
// equal sizes this run's records in list order come before the others. The
// list and `previous` must outlive it.
class SavedEntries {
 public:
  SavedEntries(const std::vector<FolderSize>& folders, const PrevData& previous, PathStyle style);

  // Fills in the next entry; false after the last.
  bool next(HistoryEntry& e);

 private:
  struct Moved {
    std::int64_t Size;
    std::size_t Index;  // into the list, or past it into carried_
  };
  struct Carried {
    std::size_t Offset, Length;
    std::int64_t Size;
  };
  std::string_view carriedPath(std::size_t k) const {
    return std::string_view(carriedText_).substr(carried_[k].Offset, carried_[k].Length);
  }

  const std::vector<FolderSize>& folders_;
  std::vector<std::size_t> movedRecords_;  // list positions, ascending
  std::vector<Moved> moved_;               // sorted as they are saved
  std::string carriedText_;
  std::vector<Carried> carried_;
  std::size_t nextRecord_ = 0, nextMovedRecord_ = 0, nextMoved_ = 0;
};

// True when every record is Measured: the list is then saved as it is.
bool allMeasured(const std::vector<FolderSize>& folders);

}  // namespace heftscan
