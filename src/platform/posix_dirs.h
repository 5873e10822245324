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

// Adds the entry `name` of the open directory `fd` with its own status,
// links not followed; an entry gone since it was listed is left out.
// Returns 0, or the errno of a failed status query.
int addWithStatus(int fd, const char* name, Listing& out);

PathStatus statusOf(const std::string& path);

// "<call> <path>: <message>", or "<call> <path>/<name>: <message>".
Error listError(const char* call, std::string_view path, std::string_view name, int code);

}  // namespace heftscan::posix
