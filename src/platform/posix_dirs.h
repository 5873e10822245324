#pragma once
// What the POSIX listings share: opening a directory below a descriptor at
// any depth, the descriptor budget and the status query.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/result.h"
#include "platform/filesystem.h"

namespace heftscan::posix {

// Opens the directory `rel` below the open directory `baseFd` one element
// at a time, none of them followed if it is a symbolic link: a directory
// swapped for a link fails (ELOOP or ENOTDIR) instead of leading out of the
// tree. Holds two descriptors at most while it descends.
Result<int> openDirBelow(int baseFd, std::string_view rel);

// Opens the directory `top` as typed (links followed: it is the user's),
// or, with a non-empty `rel`, the directory `rel` below it, no element of
// `rel` followed.
Result<int> openDirAt(std::string_view top, std::string_view rel);

// The same, holding one descriptor at a time: it steps down through the
// process's working directory, which it sets back before returning. For a
// process with a single descriptor to spare.
Result<int> openDirAlone(std::string_view top, std::string_view rel);

// Takes the next element of the relative path `rest` (separators skipped)
// into `piece`; false when none is left.
bool nextElement(std::string_view& rest, std::string& piece);

// Takes the next run of whole elements of `rest` shorter than PATH_MAX (a
// single longer element whole) into `piece`; false when none is left.
bool nextPiece(std::string_view& rest, std::string& piece);

// "open <rel>: <message>", marked OutOfHandles for EMFILE and ENFILE.
Error openError(std::string_view rel, int code);

// The process's soft limit on open descriptors, 0 when unknown.
std::uint64_t descriptorLimit();

// The soft descriptor limit, raised toward the hard one where allowed, less
// room for the history, the output streams and whatever else the process
// holds. Computed once.
std::size_t descriptorBudget();

// Whether a listed name is "." or "..", which callers leave out before
// addListed: all that most directories of a big tree hold.
inline bool isDotOrDotDot(std::string_view name) {
  return !name.empty() && name[0] == '.' && (name.size() == 1 || (name.size() == 2 && name[1] == '.'));
}

// Adds the entry `name` (followed by a NUL, not "." or "..") of the open
// directory `fd`, a directory when `isDir` says so. Any other entry first gets its
// own status (links not followed), after `giveUp` has been asked once an
// entry was added; an entry gone since it was listed is left out. Returns 0,
// kGaveUp, or the errno of a failed status query. Hot, like the rest of
// the per-file path, so that it is linked into a few pages next to each
// other: the system may drop its address translations at every call, and
// each page touched between two calls then costs a miss.
inline constexpr int kGaveUp = -1;
int addListed(int fd, std::string_view name, bool isDir, Listing& out, const GiveUp& giveUp);

// The end of a listing that addListed stopped with `code`: `out` emptied,
// and GaveUp or the status query's error.
Result<ListEnd> abandonListing(int code, std::string_view path, const char* name, Listing& out);

PathStatus statusOf(const std::string& path);

// "<call> <path>: <message>", or "<call> <path>/<name>: <message>".
Error listError(const char* call, std::string_view path, std::string_view name, int code);

}  // namespace heftscan::posix
