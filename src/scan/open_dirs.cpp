#include "scan/open_dirs.h"

#include <algorithm>

namespace heftscan {

namespace {

// Closes gathered before they go to the file system together; at most a
// quarter of the budget, so that holding is never starved for them.
constexpr std::size_t kCloseBatch = 64;

}  // namespace

OpenDirs::OpenDirs(FileSystem& fs, const FolderMap& m) : fs_(fs), m_(m), budget_(fs.openDirBudget()) {
  if (budget_ < 2) budget_ = 2;
  closeBatch_ = std::clamp<std::size_t>(budget_ / 4, 1, kCloseBatch);
  closing_.reserve(closeBatch_);
}

OpenDirs::~OpenDirs() {
  flushClosing();
  for (const Held& h : held_) fs_.closeDir(h.Dir);
  for (const Held& h : tops_) fs_.closeDir(h.Dir);
}

DirHandle OpenDirs::find(std::uint32_t at) const {
  if (!held_.empty() && held_.front().At == at) return held_.front().Dir;
  const auto it = std::lower_bound(held_.begin(), held_.end(), at, [](const Held& h, std::uint32_t a) { return h.At < a; });
  if (it != held_.end() && it->At == at) return it->Dir;
  for (const Held& h : tops_)
    if (h.At == at) return h.Dir;
  return {};
}

Result<DirHandle> OpenDirs::openOnce(std::uint32_t at) {
  const std::uint32_t parent = m_.parentOf(at);
  if (parent == FolderMap::kNoParent) return fs_.openDir({}, m_.nameOf(at));
  // Against every open from the top: deep 5.7x faster (bench/LEDGER.md).
  if (const DirHandle dir = find(parent); dir.valid()) return fs_.openDir(dir, m_.nameOf(at));
  std::uint32_t y = parent;
  while (m_.parentOf(y) != FolderMap::kNoParent) {
    y = m_.parentOf(y);
    if (const DirHandle dir = find(y); dir.valid()) {
      m_.relativePath(y, at, rel_);
      return fs_.openDir(dir, rel_);
    }
  }
  // Not even the top is held (its open ran out of descriptors): start again
  // from its path as given.
  Result<DirHandle> top = fs_.openDir({}, m_.nameOf(y));
  if (!top.ok()) return top;
  m_.relativePath(y, at, rel_);
  Result<DirHandle> dir = fs_.openDir(top.value(), rel_);
  fs_.closeDir(top.value());
  return dir;
}

void OpenDirs::flushClosing() {
  if (closing_.empty()) return;
  fs_.closeDirs(closing_);
  closing_.clear();
}

void OpenDirs::close(DirHandle dir) {
  if (alone_) {
    fs_.closeDir(dir);
    return;
  }
  closing_.push_back(dir);
  if (closing_.size() >= closeBatch_ || held() > budget_) flushClosing();
}

bool OpenDirs::shed(DirHandle keep) {
  bool closed = false;
  for (std::size_t i = held_.size(); i-- > 0;) {
    if (held_[i].Dir.Value == keep.Value) continue;
    fs_.closeDir(held_[i].Dir);
    held_.erase(held_.begin() + static_cast<std::ptrdiff_t>(i));
    closed = true;
  }
  return closed;
}

Result<DirHandle> OpenDirs::open(std::uint32_t at) {
  if (exhausted_) return *exhausted_;
  if (alone_) return openAlone(at);
  Result<DirHandle> dir = openOnce(at);
  while (!dir.ok() && dir.error().OutOfHandles) {
    if (!closing_.empty()) {
      // The gathered closes first: they free descriptors and cost nothing held.
      flushClosing();
    } else {
      // Someone else holds descriptors too: keep below what we hold now,
      // the parent last of all.
      const std::uint32_t parent = m_.parentOf(at);
      const DirHandle keep = parent == FolderMap::kNoParent ? DirHandle{} : find(parent);
      const std::size_t before = held();
      if (!shed(keep) && !shedAll()) return openAlone(at);
      budget_ = std::max<std::size_t>(1, before / 2);
      closeBatch_ = std::clamp<std::size_t>(budget_ / 4, 1, kCloseBatch);
    }
    dir = openOnce(at);
  }
  return dir;
}

bool OpenDirs::shedAll() {
  const bool any = !held_.empty() || !tops_.empty();
  for (const Held& h : held_) fs_.closeDir(h.Dir);
  for (const Held& h : tops_) fs_.closeDir(h.Dir);
  held_.clear();
  tops_.clear();
  return any;
}

Result<DirHandle> OpenDirs::openAlone(std::uint32_t at) {
  // Nothing of ours is open and still no descriptor is free: from now on
  // each directory is opened from the top, one descriptor at a time, and
  // none is held.
  alone_ = true;
  budget_ = 0;
  std::uint32_t top = at;
  while (m_.parentOf(top) != FolderMap::kNoParent) top = m_.parentOf(top);
  rel_.clear();
  if (top != at) m_.relativePath(top, at, rel_);
  Result<DirHandle> dir = fs_.openDirAlone(m_.nameOf(top), rel_);
  if (!dir.ok() && dir.error().OutOfHandles) exhausted_ = dir.error();
  return dir;
}

void OpenDirs::hold(std::uint32_t at, DirHandle dir) {
  if (alone_) {
    fs_.closeDir(dir);
    return;
  }
  if (m_.parentOf(at) == FolderMap::kNoParent) {
    tops_.push_back(Held{at, dir});
    return;
  }
  // Holding saves every child a longer open: worth more than gathering.
  if (held() >= budget_) flushClosing();
  if (held() >= budget_) {
    close(dir);
    return;
  }
  held_.push_back(Held{at, dir});
}

void OpenDirs::done(std::uint32_t at) {
  if (!held_.empty() && held_.front().At == at) {
    const DirHandle dir = held_.front().Dir;
    held_.pop_front();
    close(dir);
    return;
  }
  const auto it = std::lower_bound(held_.begin(), held_.end(), at, [](const Held& h, std::uint32_t a) { return h.At < a; });
  if (it != held_.end() && it->At == at) {
    const DirHandle dir = it->Dir;
    held_.erase(it);
    close(dir);
  }
}

}  // namespace heftscan
