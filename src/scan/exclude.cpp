#include "scan/exclude.h"

#include "common/path.h"
#include "common/text.h"

namespace heftscan {

bool isExcluded(std::string_view path, const std::vector<std::string>& userExcludes,
                PathStyle style) {
  for (const std::string& ex : userExcludes)
    if (path.starts_with(ex)) return true;
  const std::string_view last = lastElement(path, style);
  if (last.size() > 3 * 4) return false;  // longer than any built-in name could lower from
  char buf[4];
  const std::size_t n = lowerToAscii(last, buf, sizeof buf);
  if (n == std::string_view::npos) return false;
  const std::string_view low(buf, n);
  return low == "dev" || low == "proc" || low == "run" || low == "sys" || low == "tmp" ||
         low == "var";
}

}  // namespace heftscan
