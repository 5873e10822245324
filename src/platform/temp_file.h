#pragma once
// What the POSIX FileReplacer leaves to each system: a file that has no name
// until it is complete, so that a process killed while writing it leaves
// nothing behind, and the pid namespace, which with the host name tells this
// process's ids from those of others writing to the same folder. Linux has
// both; elsewhere the replacer uses a named temporary.

#include <string>

#include "common/result.h"

namespace heftscan {

// Opens a new file without a name in the folder open as `dirFd` (`dir` in
// error texts) for writing, with `mode` before the umask. Fails where the
// system or the folder's file system has no such files, or where
// nameUnnamedTemp could not name it.
Result<int> openUnnamedTemp(int dirFd, const std::string& dir, unsigned mode);

// Gives the file from openUnnamedTemp, open as `fd`, the name `name` in the
// folder open as `dirFd` (`path` in error texts); EEXIST when the name is
// taken. The file stays open.
Status nameUnnamedTemp(int fd, int dirFd, const std::string& name, const std::string& path);

// Text that differs between two sets of processes whose ids can coincide on
// one machine (Linux: the pid namespace); "" where there is only one.
std::string pidNamespace();

}  // namespace heftscan
