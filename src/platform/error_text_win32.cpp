// The C runtime's text for an errno-style code. Win32 error codes get the
// system's own text through win32::lastError instead.

#include "common/result.h"

#include <cstring>

namespace heftscan {

Error systemError(const std::string& what, int code) {
  char buf[256] = {};
  if (strerror_s(buf, sizeof buf, code) != 0) return Error{code, what + ": Unknown error", false, what.size() + 2};
  return Error{code, what + ": " + buf, false, what.size() + 2};
}

}  // namespace heftscan
