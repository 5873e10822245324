#include "history/saved_entries.h"

#include <algorithm>

#include "common/hash_index.h"
#include "common/text.h"

namespace heftscan {

void UnmeasuredDirs::add(std::string_view path) {
  // Only a top can be uncleaned; its children join to its cleaned form.
  std::string clean = cleanPath(path, style_);
  if (!isValidUtf8(clean)) clean = replaceInvalidUtf8(clean);
  const JoinParts parts = joinParts(clean, style_);
  if (parts.Head.empty()) {
    currentFolder_ = true;
    return;
  }
  std::string start(parts.Head);
  if (parts.Sep != 0) start.push_back(parts.Sep);
  if (lengths_.size() <= start.size()) lengths_.resize(start.size() + 1);
  lengths_[start.size()] = true;
  starts_.insert(std::move(start));
}

std::size_t UnmeasuredDirs::Hash::operator()(std::string_view s) const {
  return mixBits(fnv1a(kFnvOffset, s));
}

bool UnmeasuredDirs::below(std::string_view path) const {
  if (needsCleaning(path, style_)) return belowClean(cleanPath(path, style_));
  return belowClean(path);
}

bool UnmeasuredDirs::belowClean(std::string_view path) const {
  if (currentFolder_ && belowCurrentFolder(path)) return true;
  if (starts_.empty()) return false;
  const char sep = separatorOf(style_);
  // A start ends at a separator, or is a bare drive ("C:").
  const std::size_t longest = std::min(path.size(), lengths_.size() - 1);
  for (std::size_t n = 1; n <= longest; ++n) {
    const char c = path[n - 1];
    const bool end = c == sep || (n == 2 && rootLength(path, style_) == 2);
    if (!end || !lengths_[n]) continue;
    // Below, not the directory itself written with more separators ("/a//").
    const std::string_view rest = path.substr(n);
    if (std::all_of(rest.begin(), rest.end(), [&](char r) { return isSeparator(r, style_); })) {
      return false;
    }
    if (starts_.contains(path.substr(0, n))) return true;
  }
  return false;
}

bool UnmeasuredDirs::belowCurrentFolder(std::string_view path) const {
  // A relative path with an element of its own: not "." itself, not out
  // through "..", not below a root or a drive ("C:x" is on drive C).
  if (path.empty() || rootLength(path, style_) != 0) return false;
  std::string_view rest = path;
  const std::string_view first = takeElement(rest, style_);
  return first != "." && first != "..";
}

SavedEntries::SavedEntries(const std::vector<FolderSize>& folders, const PrevData& previous,
                           PathStyle style)
    : folders_(folders) {
  UnmeasuredDirs unmeasured(style);
  for (std::size_t i = 0; i < folders.size(); ++i) {
    const FolderSize& f = folders[i];
    if (f.Measured) continue;
    unmeasured.add(f.Path);
    const std::int64_t saved = previous.find(f.Path).value_or(f.Size);
    if (saved != f.Size) {
      movedRecords_.push_back(i);
      moved_.push_back(Moved{saved, i});
    }
  }
  if (!unmeasured.empty()) {
    previous.forEach([&](std::string_view path, std::int64_t size) {
      if (!unmeasured.below(path)) return;
      carried_.push_back(Carried{carriedText_.size(), path.size(), size});
      carriedText_.append(path);
    });
  }
  if (!carried_.empty()) {
    // The walk visited nothing below an unmeasured directory, but names
    // that differ only in bytes that are not valid UTF-8 look alike as
    // stored: a path of the list is not written twice.
    std::vector<std::string> listed;
    for (const FolderSize& f : folders) {
      const std::string_view p = f.Path;
      if (isValidUtf8(p)) {
        if (unmeasured.below(p)) listed.emplace_back(p);
      } else if (std::string stored = replaceInvalidUtf8(p); unmeasured.below(stored)) {
        listed.push_back(std::move(stored));
      }
    }
    std::sort(listed.begin(), listed.end());
    for (std::size_t k = 0; k < carried_.size(); ++k) {
      if (std::binary_search(listed.begin(), listed.end(), carriedPath(k))) continue;
      moved_.push_back(Moved{carried_[k].Size, folders.size() + k});
    }
  }
  std::stable_sort(moved_.begin(), moved_.end(),
                   [](const Moved& a, const Moved& b) { return a.Size > b.Size; });
}

bool SavedEntries::next(HistoryEntry& e) {
  while (nextMovedRecord_ < movedRecords_.size() &&
         movedRecords_[nextMovedRecord_] == nextRecord_) {
    ++nextMovedRecord_;
    ++nextRecord_;
  }
  const bool haveRecord = nextRecord_ < folders_.size();
  const bool haveMoved = nextMoved_ < moved_.size();
  if (haveRecord && (!haveMoved || folders_[nextRecord_].Size >= moved_[nextMoved_].Size)) {
    const FolderSize& f = folders_[nextRecord_++];
    e = HistoryEntry{f.Path.view(), f.Size};
    return true;
  }
  if (!haveMoved) return false;
  const Moved& m = moved_[nextMoved_++];
  if (m.Index < folders_.size()) {
    e = HistoryEntry{folders_[m.Index].Path.view(), m.Size};
  } else {
    e = HistoryEntry{carriedPath(m.Index - folders_.size()), m.Size};
  }
  return true;
}

bool allMeasured(const std::vector<FolderSize>& folders) {
  return std::all_of(folders.begin(), folders.end(),
                     [](const FolderSize& f) { return f.Measured; });
}

}  // namespace heftscan
