/*
 * Turns the raw records into the finished entry list: sorts them by Prefix and then by name bytes,
 * and keeps one of several adjacent equal names.
 */
#include "platform/filesystem.h"

#include <algorithm>

namespace heftscan {

void Listing::finish() {
  const char* base = names_.data();
  std::sort(raw_.begin(), raw_.end(), [base](const Raw& a, const Raw& b) {
    // Only a tie on Prefix reads names_.
    if (a.Prefix != b.Prefix) return a.Prefix < b.Prefix;
    return std::string_view(base + a.Offset, a.Length) < std::string_view(base + b.Offset, b.Length);
  });
  entries_.clear();
  entries_.reserve(raw_.size());
  for (const Raw& r : raw_) {
    const std::string_view name(base + r.Offset, r.Length);
    if (!entries_.empty() && entries_.back().Name == name) continue;
    entries_.push_back(DirEntry{name, r.Size, r.IsDir});
  }
}

}  // namespace heftscan
