#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace heftscan {

// True when the directory at `path`, whose last element is `last` (for the
// walk, the directory's own name), is not to be listed: `path` begins, byte
// for byte, with one of `userExcludes` (a plain text prefix, so "/home/a"
// also matches "/home/abc" and "" matches everything), or `last`,
// lower-cased, is one of "dev", "proc", "run", "sys", "tmp", "var".
bool isExcludedAs(std::string_view path, std::string_view last,
                  const std::vector<std::string>& userExcludes);

}  // namespace heftscan
