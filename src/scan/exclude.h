#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "common/path.h"

namespace heftscan {

// True when the directory at `path` is not to be listed: `path` begins, byte
// for byte, with one of `userExcludes` (a plain text prefix, so "/home/a"
// also matches "/home/abc" and "" matches everything), or its last element,
// lower-cased, is one of "dev", "proc", "run", "sys", "tmp", "var". Elements
// are split as `style` writes paths.
bool isExcluded(std::string_view path, const std::vector<std::string>& userExcludes,
                PathStyle style = kNativePathStyle);
// The same for a caller that knows `last`, the path's last element (for
// the walk, a directory's own name).
bool isExcludedAs(std::string_view path, std::string_view last, const std::vector<std::string>& userExcludes);

}  // namespace heftscan
