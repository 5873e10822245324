#pragma once
// An in-memory FileSystem: chosen listings, failures, a hook that runs when
// a named directory is listed (to raise a stop request, say), and a limit
// on open directories that fails opens as a process out of descriptors
// would. It counts what is open, so a test can check that nothing leaks.

#include <cstddef>
#include <functional>
#include <map>
#include <span>
#include <string>
#include <vector>

#include "platform/filesystem.h"

namespace heftscan::testing {

struct FakeEntry {
  std::string Name;
  std::int64_t Size = 0;
  bool IsDir = false;
};

class FakeFileSystem final : public FileSystem {
 public:
  // Entries may be given in any order; listings come out sorted. Paths are
  // matched after lexical cleaning.
  void addDir(const std::string& path, std::vector<FakeEntry> entries);
  void failListing(const std::string& path) { failing_[key(path)] = true; }
  void onList(const std::string& path, std::function<void()> hook) { hooks_[key(path)] = std::move(hook); }
  void setRootMissing(bool missing) { rootMissing_ = missing; }
  // POSIX paths unless told otherwise, on every system.
  void setPathStyle(PathStyle style) { style_ = style; }
  // Opens fail with OutOfHandles while `n` directories are open.
  void setOpenLimit(std::size_t n) { openLimit_ = n; }
  // At least 2, as FileSystem promises.
  void setBudget(std::size_t n) { budget_ = n < 2 ? 2 : n; }
  // From now on `path` is another directory than before, as when it or an
  // ancestor was swapped for another one: its identity changes.
  void replaceDir(const std::string& path) { ids_[key(path)] = ++lastId_; }
  // Listings read in one system call: never asked to give up part-way.
  void listInOneCall(bool yes) { oneCall_ = yes; }

  Result<DirHandle> openDir(DirHandle base, std::string_view rel) override;
  // As a real one: a single handle open while it steps down.
  Result<DirHandle> openDirAlone(std::string_view top, const DirId& topId, std::string_view rel) override;
  Result<DirId> dirId(DirHandle dir) override;
  void closeDir(DirHandle dir) override;
  void closeDirs(std::span<const DirHandle> dirs) override;
  Result<ListEnd> listDir(DirHandle dir, std::string_view path, Listing& out, GiveUp giveUp) override;
  PathStyle pathStyle() const override { return style_; }
  std::size_t openDirBudget() override { return budget_; }
  PathStatus status(const std::string& path) override;

  // The paths the walk listed, as it named them.
  const std::vector<std::string>& listed() const { return listed_; }
  const std::vector<std::string>& statted() const { return statted_; }
  // Every path opened as typed (no base), whether it exists or not.
  const std::vector<std::string>& topsAsked() const { return topsAsked_; }
  // Every successful open: the base's path ("" for none) and what was asked.
  const std::vector<std::pair<std::string, std::string>>& opened() const { return opened_; }
  std::size_t openNow() const { return openNow_; }
  std::size_t openPeak() const { return openPeak_; }
  std::size_t refusedForLimit() const { return refused_; }
  std::size_t openedAlone() const { return alone_; }
  // How many directories each closeDirs call closed, in order.
  const std::vector<std::size_t>& closeGroups() const { return closeGroups_; }
  // Handles used after being closed, closed twice, or never opened.
  std::size_t misuses() const { return misuses_; }

 private:
  std::string key(std::string_view path) const;

  std::map<std::string, std::vector<FakeEntry>> dirs_;
  std::map<std::string, bool> failing_;
  std::map<std::string, std::function<void()>> hooks_;
  std::map<std::string, std::uint64_t> ids_;
  std::uint64_t lastId_ = 0;
  std::vector<std::string> handles_;  // the cleaned path of each handle ever opened
  std::vector<bool> live_;
  std::vector<std::string> listed_;
  std::vector<std::string> statted_;
  std::vector<std::string> topsAsked_;
  std::vector<std::pair<std::string, std::string>> opened_;
  std::vector<std::size_t> closeGroups_;
  std::size_t openLimit_ = static_cast<std::size_t>(-1);
  std::size_t budget_ = 64;
  std::size_t openNow_ = 0;
  std::size_t openPeak_ = 0;
  std::size_t refused_ = 0;
  std::size_t alone_ = 0;
  std::size_t misuses_ = 0;
  bool rootMissing_ = false;
  bool oneCall_ = false;
  PathStyle style_ = PathStyle::Posix;
};

}  // namespace heftscan::testing
