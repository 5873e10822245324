/*
 * Sorts a listing's records by name and drops repeats without moving the name bytes, and builds
 * the error for a swapped root.
 */
#include "platform/filesystem.h"

#include <algorithm>
#include <string>

namespace heftscan {

Error rootReplacedError(std::string_view top) {
  const std::string what = "open " + std::string(top) + ": ";
  return Error{kRootReplaced, what + "no longer the directory the scan started in", false, what.size()};
}

void Listing::finish() {
  const char* base = names_.data();
  const auto nameOf = [base](const Raw& r) { return std::string_view(base + r.Offset, r.Length); };
  std::sort(raw_.begin(), raw_.end(), [&](const Raw& a, const Raw& b) {
    if (a.Prefix != b.Prefix) return a.Prefix < b.Prefix;
    // Decides only between equal prefixes, as with "filename1" and "filename2", which share their
    // first eight bytes.
    return nameOf(a) < nameOf(b);
  });
  // In place: the first of equal names stays.
  const auto last = std::unique(raw_.begin(), raw_.end(), [&](const Raw& a, const Raw& b) {
    return a.Prefix == b.Prefix && nameOf(a) == nameOf(b);
  });
  // Leftover records stay in raw_ past this count, where entries() does not reach.
  published_ = static_cast<std::size_t>(last - raw_.begin());
}

}  // namespace heftscan
