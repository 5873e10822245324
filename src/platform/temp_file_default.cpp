/*
 * Both file calls fail with EOPNOTSUPP, which leaves callers to a named temporary; the pid
 * namespace is empty.
 */
#include "platform/temp_file.h"

#include <cerrno>

namespace heftscan {

Result<int> openUnnamedTemp(const std::string& dir, unsigned) {
  return systemError("open " + dir, EOPNOTSUPP);
}

Status nameUnnamedTemp(int, const std::string& path) {
  return systemError("link " + path, EOPNOTSUPP);
}

std::string pidNamespace() { return {}; }

}  // namespace heftscan
