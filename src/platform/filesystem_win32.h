#pragma once
// The Windows listing's rule for what counts as a directory, visible so that
// a test can try reparse points that Wine cannot make.

#include "platform/win32.h"

namespace heftscan {

// Whether an entry or open folder with these attributes and reparse tag is
// a directory to descend into. A symbolic link or junction never is: listed,
// it counts as a file of its listed size; opened, it is refused.
bool listedAsDirectory(DWORD attributes, DWORD reparseTag);

}  // namespace heftscan
