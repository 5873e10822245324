/*
 * Serves directory listings from memory through the FileSystem interface and records how it was
 * used. A handle is an index into two parallel lists, its cleaned path and whether it is still
 * open; nothing is removed from them, so no index is given out twice and a stale handle is
 * recognised. Calls on a bad handle add to a misuse tally.
 */
#include "support/fake_filesystem.h"

#include <cerrno>

#include "common/path.h"
#include "platform/error_text.h"

namespace heftscan::testing {

std::string FakeFileSystem::key(std::string_view path) const { return cleanPath(path, style_); }

void FakeFileSystem::addDir(const std::string& path, std::vector<FakeEntry> entries) {
  dirs_[key(path)] = std::move(entries);
}

Result<DirHandle> FakeFileSystem::openDir(DirHandle base, std::string_view rel) {
  std::string path;
  if (base.valid()) {
    const auto b = static_cast<std::size_t>(base.Value);
    if (b >= live_.size() || !live_[b]) {
      ++misuses_;
      return systemError("open " + std::string(rel), EBADF);
    }
    path = key(joinPath(handles_[b], rel, style_));
  } else {
    topsAsked_.emplace_back(rel);
    path = key(rel);
  }
  // Checked before existence, so at the limit even a missing path fails for want of handles.
  if (openNow_ >= openLimit_) {
    ++refused_;
    Error e = systemError("open " + path, EMFILE);
    e.OutOfHandles = true;
    return e;
  }
  // A path set to fail still opens; its failure comes from listDir.
  if (!dirs_.count(path) && !failing_.count(path)) return systemError("open " + path, ENOENT);
  opened_.emplace_back(base.valid() ? handles_[static_cast<std::size_t>(base.Value)] : "", std::string(rel));
  handles_.push_back(path);
  live_.push_back(true);
  if (++openNow_ > openPeak_) openPeak_ = openNow_;
  return DirHandle{static_cast<std::intptr_t>(handles_.size() - 1)};
}

Result<DirHandle> FakeFileSystem::openDirAlone(std::string_view top, const DirId& topId, std::string_view rel) {
  Result<DirHandle> root = openDir({}, top);
  if (!root.ok()) return root;
  const Result<DirId> id = dirId(root.value());
  // Closed before the second open, so at most one handle is held here and an open limit of 1 is
  // enough.
  closeDir(root.value());
  if (!(id.value() == topId)) return rootReplacedError(top);
  Result<DirHandle> dir = openDir({}, rel.empty() ? std::string(top) : joinPath(top, rel, style_));
  if (dir.ok()) ++alone_;
  return dir;
}

Result<DirId> FakeFileSystem::dirId(DirHandle dir) {
  const auto d = static_cast<std::size_t>(dir.Value);
  if (!dir.valid() || d >= live_.size() || !live_[d]) {
    ++misuses_;
    return systemError("fstat", EBADF);
  }
  std::uint64_t& id = ids_[handles_[d]];
  // 0 marks a path not yet numbered. The number belongs to the path, so reopening it gives the
  // same identity until replaceDir changes it.
  if (id == 0) id = ++lastId_;
  return DirId{1, id};
}

void FakeFileSystem::closeDir(DirHandle dir) {
  const auto d = static_cast<std::size_t>(dir.Value);
  if (!dir.valid() || d >= live_.size() || !live_[d]) {
    ++misuses_;
    return;
  }
  live_[d] = false;
  --openNow_;
}

void FakeFileSystem::closeDirs(std::span<const DirHandle> dirs) {
  closeGroups_.push_back(dirs.size());
  for (const DirHandle d : dirs) closeDir(d);
}

Result<ListEnd> FakeFileSystem::listDir(DirHandle dir, std::string_view path, Listing& out, GiveUp giveUp) {
  out.clear();
  const auto d = static_cast<std::size_t>(dir.Value);
  if (!dir.valid() || d >= live_.size() || !live_[d]) {
    ++misuses_;
    return systemError("list " + std::string(path), EBADF);
  }
  const std::string& at = handles_[d];
  listed_.emplace_back(path);
  // The hook runs before the failure and the entries are looked up, so it can still change what
  // this very listing returns.
  if (auto h = hooks_.find(at); h != hooks_.end()) h->second();
  if (failing_.count(at)) return systemError("list " + std::string(path), EACCES);
  auto it = dirs_.find(at);
  if (it == dirs_.end()) return systemError("list " + std::string(path), ENOENT);
  // One "system call" per entry, as a real listing asks between them.
  for (const FakeEntry& e : it->second) {
    // The first entry is added before giveUp is asked: three entries mean at most two questions.
    // Giving up discards what was gathered.
    if (!oneCall_ && out.added() > 0 && giveUp()) {
      out.clear();
      return ListEnd::GaveUp;
    }
    out.add(e.Name, e.IsDir ? 0 : e.Size, e.IsDir);
  }
  out.finish();
  return ListEnd::Complete;
}

PathStatus FakeFileSystem::status(const std::string& path) {
  statted_.push_back(path);
  if (path == "/") return rootMissing_ ? PathStatus::Missing : PathStatus::Exists;
  return dirs_.count(key(path)) ? PathStatus::Exists : PathStatus::Missing;
}

}  // namespace heftscan::testing
