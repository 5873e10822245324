// The system's text for an error code: the one place that asks the OS for
// it, so common/result.h stays a plain type.

#include "platform/error_text.h"

#include <cstring>

namespace heftscan {

namespace {

// strerror_r comes in two kinds: the GNU one returns the text, which may be
// a static string instead of buf; the POSIX one fills buf and returns 0.
// Only one of these is used, whichever the C library has.
[[maybe_unused]] const char* messageOf(const char* returned, const char* /*buf*/) {
  return returned;
}
[[maybe_unused]] const char* messageOf(int returned, const char* buf) {
  return returned == 0 ? buf : "Unknown error";
}

}  // namespace

Error systemError(const std::string& what, int code) {
  char buf[256] = {};
  const char* msg = messageOf(strerror_r(code, buf, sizeof buf), buf);
  return callError(what, code, msg);
}

}  // namespace heftscan
