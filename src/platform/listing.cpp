#include "platform/filesystem.h"

#include <algorithm>

namespace heftscan {

void Listing::finish() {
  const char* base = names_.data();
  std::sort(raw_.begin(), raw_.end(), [base](const Raw& a, const Raw& b) {
    if (a.Prefix != b.Prefix) return a.Prefix < b.Prefix;
    return std::string_view(base + a.Offset, a.Length) < std::string_view(base + b.Offset, b.Length);
  });
  entries_.clear();
  entries_.reserve(raw_.size());
  for (const Raw& r : raw_) entries_.push_back(DirEntry{std::string_view(base + r.Offset, r.Length), r.Size, r.IsDir});
}

}  // namespace heftscan
