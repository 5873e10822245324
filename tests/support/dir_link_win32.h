#pragma once
// Links to folders for the Windows tests, made by whatever means the system
// has. Wine makes neither junctions nor NT symbolic links, but lists a Unix
// symbolic link as a reparse point: under Wine such a link is made through
// the Unix side.

#include <string>

namespace heftscan::testing {

enum class DirLink { Junction, Symlink, UnixSymlink };

const char* nameOf(DirLink kind);

// Makes `link`, which must not exist, a link of `kind` to the folder
// `target`; false when this system cannot make that kind. A TempTree
// removes such links, never what they name.
bool makeDirLink(DirLink kind, const std::string& link, const std::string& target);

}  // namespace heftscan::testing
