/*
 * Refuses unnamed temporary files with EOPNOTSUPP, both when opening and when naming them, and
 * gives an empty string for the pid namespace.
 */
#include "platform/temp_file.h"

#include <cerrno>

#include "platform/error_text.h"

namespace heftscan {

Result<int> openUnnamedTemp(int, const std::string& dir, unsigned) {
  return systemError("open " + dir, EOPNOTSUPP);
}

Status nameUnnamedTemp(int, int, const std::string&, const std::string& path) {
  return systemError("link " + path, EOPNOTSUPP);
}

std::string pidNamespace() { return {}; }

}  // namespace heftscan
