#pragma once
// What the two POSIX listings (filesystem_linux.cpp, filesystem_readdir.cpp)
// share: opening a directory below a descriptor at any depth, one element
// at a time, the walk with one descriptor, the descriptor budget, the
// status query and the per-entry status.

#include <fcntl.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "platform/filesystem.h"

namespace heftscan::posix {

inline constexpr int kOpenFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
// Below the root nothing is followed: a link there is never entered.
inline constexpr int kBelowFlags = kOpenFlags | O_NOFOLLOW;

// Opens `piece` below the open directory `at`: a descriptor, or -1 and errno.
using OpenStep = long (*)(int at, const char* piece);

// Opens the directory `rel` below the open directory `baseFd` with `step`,
// in runs of whole elements shorter than `below` bytes (a single element
// longer than that whole): without a step, one element at a time with
// kBelowFlags, none of them followed if it is a symbolic link, so that a
// directory swapped for a link fails (ELOOP or ENOTDIR) instead of leading
// out of the tree. Holds two descriptors at most while it descends.
Result<DirHandle> openDirBelow(int baseFd, std::string_view rel, std::size_t below = 1,
                               OpenStep step = nullptr);

// Opens the directory `top` as typed: links followed, it is the user's.
Result<DirHandle> openTyped(std::string_view top);

// The identity of the open directory `fd`.
Result<DirId> idOf(int fd);

// Opens directories below a top while holding one descriptor at a time, for
// a process with a single one to spare. The working directory is the held
// reference: it steps down into each directory's parent and stays there,
// so the next open starts from where the last one left off and a chain is
// walked in a few calls per level, not one per element above it. It climbs
// back with "..", and only to a directory it checks is the one it left;
// the top is opened by its path only when it must be, and only if it is
// still `topId`.
class WorkingDirWalk {
 public:
  // Opens `rel` (elements joined with '/') below `top`, none followed if it
  // is a link, as openDirBelow does.
  Result<DirHandle> open(std::string_view top, const DirId& topId, std::string_view rel);
  // Moves the working directory back to where it was; false when it moved
  // and cannot go back (where it was is gone).
  bool end();

 private:
  Result<DirId> enterTop(std::string_view top, const DirId& topId);
  bool climbTo(std::size_t depth);

  bool inside_ = false;
  bool moved_ = false;
  // Where the process was before the first step, when it could be had.
  std::string home_;
  bool homeKnown_ = false;
  // The working directory below the top: its elements' ends in at_, and
  // the identity of each directory from the top (ids_[0]) down.
  std::string at_;
  std::vector<std::size_t> ends_;
  std::vector<DirId> ids_;
};

// "open <rel>: <message>", marked OutOfHandles for EMFILE and ENFILE.
Error openError(std::string_view rel, int code, const char* call = "open");

// What both POSIX listings answer alike.
class PosixFileSystem : public FileSystem {
 public:
  // The soft limit on open descriptors, 0 when unknown.
  std::uint64_t descriptorLimit() override;
  // The soft descriptor limit, raised toward the hard one where allowed,
  // less room for the history, the output streams and whatever else the
  // process holds. Computed once.
  std::size_t openDirBudget() override;
  PathStatus status(const std::string& path) override;
  bool endAlone() override { return alone_.end(); }

 protected:
  WorkingDirWalk alone_;
};

// Whether a listed name is "." or "..", which callers leave out before
// addListed: all that most directories of a big tree hold.
inline bool isDotOrDotDot(std::string_view name) {
  return !name.empty() && name[0] == '.' && (name.size() == 1 || (name.size() == 2 && name[1] == '.'));
}

// Adds the entry `name` (followed by a NUL, not "." or "..") of the open
// directory `fd`, a directory when `isDir` says so. Any other entry first gets its
// own status (links not followed), after `giveUp` has been asked once an
// entry was added; an entry gone since it was listed is left out. Returns 0,
// kGaveUp, or the errno of a failed status query.
inline constexpr int kGaveUp = -1;
int addListed(int fd, std::string_view name, bool isDir, Listing& out, const GiveUp& giveUp);

// The end of a listing stopped with `code` (kGaveUp, or the errno of
// `call`): `out` emptied, and GaveUp or "<call> <path>: <message>", with
// "/<name>" after the path when a name is given.
Result<ListEnd> abandonListing(int code, const char* call, std::string_view path,
                               std::string_view name, Listing& out);

}  // namespace heftscan::posix
