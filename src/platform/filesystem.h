#pragma once
// The file-system seam: the walk and the run sequence see the disk only
// through FileSystem, so tests can swap in a fake. Calls are coarse (one
// listing per call) so the indirection costs once per directory, not per file.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"

namespace heftscan {

struct DirEntry {
  std::string_view Name;  // points into the Listing's name buffer
  std::int64_t Size = 0;  // as listed, links not followed; 0 for directories
  bool IsDir = false;
};

// One directory's entries, sorted by name byte-wise, without "." and "..".
// Reused from one directory to the next so that listing allocates only
// when a directory is larger than any seen before.
class Listing {
 public:
  void clear() {
    names_.clear();
    raw_.clear();
    entries_.clear();
  }
  // Adds an entry; the name is copied into the listing's buffer.
  void add(std::string_view name, std::int64_t size, bool isDir) {
    raw_.push_back(Raw{prefixKey(name), names_.size(), name.size(), size, isDir});
    names_.append(name);
  }
  // Sorts the entries by name and publishes them through entries().
  void finish();
  const std::vector<DirEntry>& entries() const { return entries_; }

 private:
  struct Raw {
    // The first eight bytes, big-endian and zero-padded: most comparisons of
    // a sort end here, without touching the name buffer.
    std::uint64_t Prefix;
    std::size_t Offset, Length;
    std::int64_t Size;
    bool IsDir;
  };
  static std::uint64_t prefixKey(std::string_view name) {
    std::uint64_t key = 0;
    const std::size_t n = name.size() < 8 ? name.size() : 8;
    for (std::size_t i = 0; i < n; ++i)
      key |= std::uint64_t{static_cast<unsigned char>(name[i])} << (56 - 8 * i);
    return key;
  }
  std::string names_;
  std::vector<Raw> raw_;
  std::vector<DirEntry> entries_;
};

enum class PathStatus { Exists, Missing, Error };

class FileSystem {
 public:
  virtual ~FileSystem() = default;
  // Fills `out` with the entries of the directory at `path`. Entries are not
  // followed through symbolic links: a link counts as a file of its own size.
  // A listing that fails part-way is a failure and leaves `out` empty.
  virtual Status listDir(const std::string& path, Listing& out) = 0;
  // Whether `path` exists (links followed, as a status query does).
  virtual PathStatus status(const std::string& path) = 0;
};

// The real file system, through POSIX calls.
FileSystem& realFileSystem();

}  // namespace heftscan
