#include "support/fake_filesystem.h"

#include <cerrno>

namespace heftscan::testing {

Status FakeFileSystem::listDir(const std::string& path, Listing& out) {
  out.clear();
  listed_.push_back(path);
  if (auto h = hooks_.find(path); h != hooks_.end()) h->second();
  if (failing_.count(path)) return systemError("open " + path, EACCES);
  auto it = dirs_.find(path);
  if (it == dirs_.end()) return systemError("open " + path, ENOENT);
  for (const FakeEntry& e : it->second) out.add(e.Name, e.IsDir ? 0 : e.Size, e.IsDir);
  out.finish();
  return Ok{};
}

PathStatus FakeFileSystem::status(const std::string& path) {
  statted_.push_back(path);
  if (path == "/") return rootMissing_ ? PathStatus::Missing : PathStatus::Exists;
  return dirs_.count(path) ? PathStatus::Exists : PathStatus::Missing;
}

}  // namespace heftscan::testing
