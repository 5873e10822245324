#pragma once
// The file-system seam: the walk and the run sequence see the disk only
// through FileSystem, so tests can swap in a fake. Directories are opened
// relative to an open ancestor, so neither the depth of a tree nor the
// length of its paths matters to the system calls. Calls are coarse (one
// listing per call): the indirection costs once per directory, not per file.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/path.h"
#include "common/result.h"

namespace heftscan {

struct DirEntry {
  std::string_view Name;  // points into the Listing's name buffer
  std::int64_t Size = 0;  // as listed, links not followed; 0 for directories
  bool IsDir = false;
};

// One directory's entries, sorted by name byte-wise, without "." and "..",
// each name once. Reused from one directory to the next so that listing
// allocates only when a directory is larger than any seen before.
class Listing {
  struct Raw;

 public:
  void clear() {
    names_.clear();
    raw_.clear();
    published_ = 0;
  }
  // Adds an entry; the name is copied into the listing's buffer.
  void add(std::string_view name, std::int64_t size, bool isDir) {
    raw_.push_back(Raw{prefixKey(name), names_.size(), size, static_cast<std::uint32_t>(name.size()), isDir});
    names_.insert(names_.end(), name.begin(), name.end());
  }
  std::size_t added() const { return raw_.size(); }
  // Sorts the entries by name and publishes them through entries(). A name
  // given twice (a directory that changed while it was read) keeps one entry.
  void finish();
  // The entries in name order: read in place, made one at a time.
  // Against a vector of them made by finish(): flat 1.021x (bench/LEDGER.md).
  struct Entries {
    struct Iterator {
      const Raw* At;
      const char* Names;
      DirEntry operator*() const { return entryOf(*At, Names); }
      Iterator& operator++() {
        ++At;
        return *this;
      }
      bool operator==(const Iterator& o) const { return At == o.At; }
    };
    const Raw* First;
    std::size_t Count;
    const char* Names;
    Iterator begin() const { return {First, Names}; }
    Iterator end() const { return {First + Count, Names}; }
    std::size_t size() const { return Count; }
    bool empty() const { return Count == 0; }
  };
  Entries entries() const { return {raw_.data(), published_, names_.data()}; }

 private:
  struct Raw {
    // The first eight bytes, the first highest, zero-padded: most comparisons of
    // a sort end here, without touching the name buffer.
    // Against names compared from their first byte: flat 1.104x (bench/LEDGER.md).
    std::uint64_t Prefix;
    std::size_t Offset;
    std::int64_t Size;
    std::uint32_t Length;
    bool IsDir;
  };
  static DirEntry entryOf(const Raw& r, const char* names) {
    return DirEntry{std::string_view(names + r.Offset, r.Length), r.Size, r.IsDir};
  }
  static std::uint64_t prefixKey(std::string_view name) {
    unsigned char b[8] = {};
    std::memcpy(b, name.data(), name.size() < 8 ? name.size() : 8);
    // Spelled out, compilers make it one load, and a byte swap where the
    // machine's order is the other one.
    return std::uint64_t{b[0]} << 56 | std::uint64_t{b[1]} << 48 | std::uint64_t{b[2]} << 40 |
           std::uint64_t{b[3]} << 32 | std::uint64_t{b[4]} << 24 | std::uint64_t{b[5]} << 16 |
           std::uint64_t{b[6]} << 8 | std::uint64_t{b[7]};
  }
  std::vector<char> names_;
  std::vector<Raw> raw_;
  std::size_t published_ = 0;
};

// An open directory; a plain value, released with FileSystem::closeDir.
struct DirHandle {
  std::intptr_t Value = -1;
  bool valid() const { return Value != -1; }
};

// Asked between system calls while a directory is read: true gives the
// listing up. Refers to a callable that must outlive it; empty never gives up.
class GiveUp {
 public:
  GiveUp() = default;
  template <class F>
  explicit GiveUp(F& f) : f_(std::ref(f)) {}
  bool operator()() const { return f_ && f_(); }

 private:
  std::function<bool()> f_;
};

enum class ListEnd { Complete, GaveUp };

// Which directory a handle is open on: equal for two handles exactly when
// they are open on the same directory (while it exists).
struct DirId {
  std::uint64_t Device = 0;
  std::uint64_t Node = 0;
  bool operator==(const DirId&) const = default;
};

// The root was opened again by its path and found to be another directory
// (it or an ancestor was swapped for another, or for a link): the code of
// the Error that says so.
inline constexpr int kRootReplaced = -2;
Error rootReplacedError(std::string_view top);

enum class PathStatus { Exists, Missing, Error };

class FileSystem {
 public:
  virtual ~FileSystem() = default;
  // Opens the directory `rel` below the open directory `base`, or with an
  // invalid `base` the directory `rel` as the user typed it (absolute, or from
  // the working directory). `rel` may hold any number of elements joined with
  // the native separator, and be of any length. Below `base` no element is
  // followed if it is a link (or any other redirection): a directory swapped
  // for one fails to open, so a walk never leaves its root. The root as
  // typed is followed: the user chose it. Fails with OutOfHandles set when
  // only the lack of a free descriptor stopped it: closing one and trying
  // again may then succeed.
  virtual Result<DirHandle> openDir(DirHandle base, std::string_view rel) = 0;
  // Opens `rel` below the root `top` as openDir would, while holding a single
  // handle at any moment: for a process that has only one to spare. Where
  // the system lets it, the position reached is kept between calls (on
  // POSIX, the working directory) so that each open starts near the last
  // one instead of at the top. Whenever `top` is opened by its path, it must
  // be `topId`, or the open fails with kRootReplaced.
  virtual Result<DirHandle> openDirAlone(std::string_view top, const DirId& topId, std::string_view rel) {
    Result<DirHandle> root = openDir({}, top);
    if (!root.ok()) return root;
    if (Result<DirId> id = dirId(root.value()); !id.ok() || !(id.value() == topId)) {
      closeDir(root.value());
      return id.ok() ? rootReplacedError(top) : id.error();
    }
    if (rel.empty()) return root;
    Result<DirHandle> dir = openDir(root.value(), rel);
    closeDir(root.value());
    return dir;
  }
  // Gives back what openDirAlone kept (the working directory it moved);
  // false when that could not be done: the working directory it started in
  // no longer exists, so relative paths now resolve somewhere else.
  virtual bool endAlone() { return true; }
  // The identity of the open directory `dir`.
  virtual Result<DirId> dirId(DirHandle dir) = 0;
  // The process's limit on open handles, for warnings; 0 when it has none
  // worth naming.
  virtual std::uint64_t descriptorLimit() { return 0; }
  virtual void closeDir(DirHandle dir) = 0;
  // Closes every handle of `dirs`, each open and given once. A system that
  // can close several descriptors in one call does, which saves a walk of
  // small directories one call in four.
  virtual void closeDirs(std::span<const DirHandle> dirs) {
    for (const DirHandle d : dirs) closeDir(d);
  }
  // Fills `out` with the entries of the open directory `dir`; `path` only
  // names it in error texts. Entries are not followed through symbolic
  // links: a link counts as a file of its own size. Once an entry has been
  // read, `giveUp` is asked between system calls; when it answers true the
  // listing ends with GaveUp and `out` empty. A listing that fails part-way
  // is a failure and leaves `out` empty. Each handle is listed at most once.
  virtual Result<ListEnd> listDir(DirHandle dir, std::string_view path, Listing& out, GiveUp giveUp) = 0;
  // How this file system's paths are written: what the walk joins names
  // with and cleans by.
  virtual PathStyle pathStyle() const { return kNativePathStyle; }
  // How many directories a walk may keep open at once (at least 2).
  virtual std::size_t openDirBudget() = 0;
  // Whether `path` exists (links followed, as a status query does).
  virtual PathStatus status(const std::string& path) = 0;
};

// The real file system of this platform.
FileSystem& realFileSystem();

}  // namespace heftscan
