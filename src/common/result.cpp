#include "common/result.h"

#include <cstring>

namespace heftscan {

Error systemError(const std::string& what, int code) {
  char buf[256];
  // The GNU strerror_r may return a static string instead of filling buf.
  const char* msg = strerror_r(code, buf, sizeof buf);
  return Error{code, what + ": " + msg};
}

}  // namespace heftscan
