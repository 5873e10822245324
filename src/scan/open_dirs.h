#pragma once
// The directories a walk keeps open, so that each directory opens below its
// parent instead of by its full path: no path is resolved twice, and no
// depth is too deep. A breadth-first walk takes the children of one parent
// one after another, so a parent is held from its listing until its last
// child has been opened, and the held directories leave in the order they
// came. Within the file system's budget only: past it, a directory opens
// below its nearest held ancestor (at least its top, held for the whole
// walk) with the rest of its path. The top is named by its path again only
// when it is not held, and must then still be the directory it was: a walk
// never leaves it, whatever is swapped around it.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "common/result.h"
#include "platform/filesystem.h"
#include "scan/folder_map.h"

namespace heftscan {

class OpenDirs {
 public:
  OpenDirs(FileSystem& fs, const FolderMap& m);
  OpenDirs(const OpenDirs&) = delete;
  OpenDirs& operator=(const OpenDirs&) = delete;
  // Closes every directory still held.
  ~OpenDirs();

  // Opens the directory of record `at`. When the system has no descriptor
  // left, closes held ones, lowers the budget and tries again; with none
  // held and still none free, opens each directory from the top holding one
  // descriptor at a time. Only a real failure of the directory itself comes
  // back as an error, or, once not even one descriptor could be had, the
  // lack of it for this and every later directory.
  Result<DirHandle> open(std::uint32_t at);
  // Keeps `dir`, the open directory of record `at`, for opening its
  // children; closes it at once when the budget is spent. Records must be
  // held in walk order.
  void hold(std::uint32_t at, DirHandle dir);
  // Closes `dir`, an open directory that is not held, now or with the next
  // few: closes are gathered so that the file system can make them in few
  // calls. Gathered ones count against the budget like held ones.
  void close(DirHandle dir);
  // The last child of record `at` has been opened: its directory goes.
  void done(std::uint32_t at);

  // Ends stepping alone: false when the working directory it moved cannot
  // be set back. Also done on destruction.
  bool endAlone() { return fs_.endAlone(); }
  // Directories open through this object: held, and closed but not yet
  // handed to the file system.
  std::size_t held() const { return held_.size() + (top_.Dir.valid() ? 1 : 0) + closing_.size(); }
  // Set once not even one descriptor could be had: the error that said so.
  const std::optional<Error>& exhausted() const { return exhausted_; }
  // Set once the top, opened again by its path, was another directory than
  // at its first open: every open that needs it fails from then on.
  const std::optional<Error>& replaced() const { return replaced_; }

 private:
  struct Held {
    std::uint32_t At;
    DirHandle Dir;
  };

  // A budget of 0: no descriptor to hold, each directory opens alone.
  void setBudget(std::size_t budget);
  // Where record `at` is, or would be, among the held.
  std::deque<Held>::const_iterator position(std::uint32_t at) const;
  // The held directory of record `at`, or an invalid handle.
  DirHandle find(std::uint32_t at) const;
  Result<DirHandle> openOnce(std::uint32_t at);
  // The top `y` by its path, which must name the directory it named first.
  Result<DirHandle> openTop(std::uint32_t y);
  // Closes the held directories but `parent`'s, or when there are no
  // others, that one and the top too; false when none was held.
  bool shed(std::uint32_t parent);
  void flushClosing();

  FileSystem& fs_;
  const FolderMap& m_;
  std::size_t budget_ = 0;
  std::size_t closeBatch_ = 1;
  std::deque<Held> held_;  // in walk order, the top not included
  Held top_{FolderMap::kNoParent, {}};
  std::vector<DirHandle> closing_;
  std::string rel_;
  std::optional<Error> exhausted_;
  std::optional<DirId> topId_;
  std::uint32_t topAt_ = FolderMap::kNoParent;
  std::optional<Error> replaced_;
};

}  // namespace heftscan
