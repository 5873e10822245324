#include "scan/open_dirs.h"

#include <algorithm>

namespace heftscan {

namespace {

// Closes gathered before they go to the file system together; at most a
// quarter of the budget, so that holding is never starved for them.
constexpr std::size_t kCloseBatch = 64;

}  // namespace

OpenDirs::OpenDirs(FileSystem& fs, const FolderMap& m) : fs_(fs), m_(m) {
  setBudget(fs.openDirBudget());
  closing_.reserve(closeBatch_);
}

OpenDirs::~OpenDirs() {
  flushClosing();
  for (const Held& h : held_) fs_.closeDir(h.Dir);
  if (top_.Dir.valid()) fs_.closeDir(top_.Dir);
  fs_.endAlone();
}

Result<DirHandle> OpenDirs::openTop(std::uint32_t y) {
  if (replaced_) return *replaced_;
  Result<DirHandle> top = fs_.openDir({}, m_.nameOf(y));
  if (!top.ok()) return top;
  Result<DirId> id = fs_.dirId(top.value());
  if (id.ok() && !topId_) {
    topId_ = id.value();
    topAt_ = y;
  }
  if (id.ok() && id.value() == *topId_) return top;
  fs_.closeDir(top.value());
  if (!id.ok()) return id.error();
  replaced_ = rootReplacedError(m_.nameOf(y));
  return *replaced_;
}

void OpenDirs::setBudget(std::size_t budget) {
  budget_ = budget;
  closeBatch_ = std::clamp<std::size_t>(budget / 4, 1, kCloseBatch);
}

std::deque<OpenDirs::Held>::const_iterator OpenDirs::position(std::uint32_t at) const {
  if (!held_.empty() && held_.front().At == at) return held_.begin();
  return std::lower_bound(held_.begin(), held_.end(), at,
                          [](const Held& h, std::uint32_t a) { return h.At < a; });
}

DirHandle OpenDirs::find(std::uint32_t at) const {
  if (const auto it = position(at); it != held_.end() && it->At == at) return it->Dir;
  return at == top_.At ? top_.Dir : DirHandle{};
}

Result<DirHandle> OpenDirs::openOnce(std::uint32_t at) {
  const std::uint32_t parent = m_.parentOf(at);
  if (budget_ == 0 && topId_ && parent != FolderMap::kNoParent) {
    // Nothing is held: one descriptor at a time from the top, with the path
    // built for the walk, so that a deep chain costs no climb per level.
    if (replaced_) return *replaced_;
    Result<DirHandle> dir = fs_.openDirAlone(m_.nameOf(topAt_), *topId_, m_.pathBelowTop(at));
    if (!dir.ok() && dir.error().Code == kRootReplaced) replaced_ = dir.error();
    return dir;
  }
  DirHandle base = parent == FolderMap::kNoParent ? DirHandle{} : find(parent);
  // Against every open from the top: deep 5.70x (bench/LEDGER.md).
  if (base.valid()) return fs_.openDir(base, m_.nameOf(at));
  // Else the nearest held ancestor, `y`, or the top.
  std::uint32_t y = parent == FolderMap::kNoParent ? at : parent;
  while (!base.valid() && m_.parentOf(y) != FolderMap::kNoParent) base = find(y = m_.parentOf(y));
  rel_.clear();
  if (y != at) m_.relativePath(y, at, rel_);
  if (base.valid()) return fs_.openDir(base, rel_);
  // Not even the top is held: from its path as given.
  Result<DirHandle> top = openTop(y);
  if (!top.ok() || y == at) return top;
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
  closing_.push_back(dir);
  if (closing_.size() >= closeBatch_ || held() > budget_) flushClosing();
}

bool OpenDirs::shed(std::uint32_t parent) {
  const std::size_t others = std::erase_if(held_, [&](const Held& h) {
    if (h.At == parent) return false;
    fs_.closeDir(h.Dir);
    return true;
  });
  if (others > 0) return true;
  const bool any = !held_.empty() || top_.Dir.valid();
  for (const Held& h : held_) fs_.closeDir(h.Dir);
  held_.clear();
  if (top_.Dir.valid()) fs_.closeDir(top_.Dir);
  top_.Dir = {};
  return any;
}

Result<DirHandle> OpenDirs::open(std::uint32_t at) {
  if (exhausted_) return *exhausted_;
  Result<DirHandle> dir = openOnce(at);
  while (!dir.ok() && dir.error().OutOfHandles && budget_ > 0) {
    if (!closing_.empty()) {
      // The gathered closes first: they free descriptors and cost nothing held.
      flushClosing();
    } else if (const std::size_t before = held(); shed(m_.parentOf(at))) {
      // Someone else holds descriptors too: keep below what we held, the
      // parent last of all.
      setBudget(std::max<std::size_t>(1, before / 2));
    } else {
      // Nothing of ours is open and still no descriptor is free: from now
      // on each directory is opened from the top, and none is held.
      setBudget(0);
    }
    dir = openOnce(at);
  }
  if (!dir.ok() && dir.error().OutOfHandles && budget_ == 0) exhausted_ = dir.error();
  return dir;
}

void OpenDirs::hold(std::uint32_t at, DirHandle dir) {
  if (m_.parentOf(at) == FolderMap::kNoParent && budget_ > 0) {
    top_ = Held{at, dir};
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
  const auto it = position(at);
  if (it == held_.end() || it->At != at) return;
  const DirHandle dir = it->Dir;
  held_.erase(it);
  close(dir);
}

}  // namespace heftscan
