#pragma once
// An in-memory FileSystem: chosen listings, failures and a hook that runs
// when a named directory is listed (to raise a stop request, say).

#include <functional>
#include <map>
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
  // Entries may be given in any order; listings come out sorted.
  void addDir(const std::string& path, std::vector<FakeEntry> entries) { dirs_[path] = std::move(entries); }
  void failListing(const std::string& path) { failing_[path] = true; }
  void onList(const std::string& path, std::function<void()> hook) { hooks_[path] = std::move(hook); }
  void setRootMissing(bool missing) { rootMissing_ = missing; }

  Status listDir(const std::string& path, Listing& out) override;
  PathStatus status(const std::string& path) override;

  const std::vector<std::string>& listed() const { return listed_; }
  const std::vector<std::string>& statted() const { return statted_; }

 private:
  std::map<std::string, std::vector<FakeEntry>> dirs_;
  std::map<std::string, bool> failing_;
  std::map<std::string, std::function<void()>> hooks_;
  std::vector<std::string> listed_;
  std::vector<std::string> statted_;
  bool rootMissing_ = false;
};

}  // namespace heftscan::testing
