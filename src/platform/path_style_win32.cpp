#include "common/path.h"

namespace heftscan {

// External linkage through the declaration in the header.
const PathStyle kNativePathStyle = PathStyle::Windows;

}  // namespace heftscan
