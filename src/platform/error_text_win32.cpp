// The C runtime's text for an errno-style code. Win32 error codes get the
// system's own text through win32::lastError instead.

#include "platform/error_text.h"

#include <cstring>

namespace heftscan {

Error systemError(const std::string& what, int code) {
  char buf[256] = {};
  const char* msg = strerror_s(buf, sizeof buf, code) == 0 ? buf : "Unknown error";
  return callError(what, code, msg);
}

}  // namespace heftscan
