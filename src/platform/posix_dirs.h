#pragma once
// What the POSIX listings share: opening a directory below a descriptor at
// any depth, the descriptor budget and the status query.

#include <cstddef>
#include <string>
#include <string_view>

#include "common/result.h"
#include "platform/filesystem.h"

namespace heftscan::posix {

// Opens the directory `rel` below `baseFd` (AT_FDCWD: `rel` as typed), in
// pieces shorter than PATH_MAX when it is longer. Returns the descriptor.
Result<int> openDirAt(int baseFd, std::string_view rel);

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
[[gnu::hot]] int addListed(int fd, std::string_view name, bool isDir, Listing& out, const GiveUp& giveUp);

// The end of a listing that addListed stopped with `code`: `out` emptied,
// and GaveUp or the status query's error.
Result<ListEnd> abandonListing(int code, std::string_view path, const char* name, Listing& out);

PathStatus statusOf(const std::string& path);

// "<call> <path>: <message>", or "<call> <path>/<name>: <message>".
Error listError(const char* call, std::string_view path, std::string_view name, int code);

}  // namespace heftscan::posix
