#include "scan/exclude.h"

#include "common/text.h"

namespace heftscan {

bool isExcludedAs(std::string_view path, std::string_view last,
                  const std::vector<std::string>& userExcludes) {
  for (const std::string& ex : userExcludes)
    if (path.starts_with(ex)) return true;
  // Only the Kelvin sign and the dotted capital I lower to ASCII from
  // outside it, and no built-in name holds a "k" or an "i": a name matches
  // only with its own three or four bytes, the first of them one of the
  // names' first letters.
  if (last.size() < 3 || last.size() > 4) return false;
  switch (last[0] | 0x20) {
    case 'd': case 'p': case 'r': case 's': case 't': case 'v':
      break;
    default:
      return false;
  }
  char buf[4];
  const std::size_t n = lowerToAscii(last, buf, sizeof buf);
  if (n == std::string_view::npos) return false;
  const std::string_view low(buf, n);
  return low == "dev" || low == "proc" || low == "run" || low == "sys" || low == "tmp" ||
         low == "var";
}

}  // namespace heftscan
