#pragma once
// The Windows listing's rule for what counts as a directory, visible so that
// a test can try reparse points, which Wine cannot make.

#include "platform/win32.h"

namespace heftscan {

// Whether an entry with these find-data attributes and reparse tag is a
// directory to descend into. A symbolic link or junction never is: it counts
// as a file of its listed size.
bool listedAsDirectory(DWORD attributes, DWORD reparseTag);

}  // namespace heftscan
