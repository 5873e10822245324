#pragma once
// The walk's records. A directory is kept as its parent's position and its
// own name, not as a full path: a few bytes per directory instead of a
// string each, which is most of the walk's memory on a big tree. A record
// without a parent is a top: its name is a whole path kept as given, and
// its children join to that path lexically cleaned. Full paths are built as
// directories leave the queue, and once more when the records are handed out.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/node_store.h"
#include "common/path.h"
#include "common/records.h"

namespace heftscan {

class FolderMap {
 public:
  static constexpr std::uint32_t kNoParent = kNoNode;

  // Children join to their parents, and tops are cleaned, as `style` writes
  // paths.
  explicit FolderMap(PathStyle style = kNativePathStyle) : style_(style) {}

  PathStyle pathStyle() const { return style_; }
  std::size_t size() const { return nodes_.size(); }
  // A new top record for `path`, kept exactly as given.
  std::uint32_t addTop(std::string_view path);
  // A new record for the entry `name` of record `parent`.
  std::uint32_t addChild(std::uint32_t parent, std::string_view name);
  // The first record whose full path is `path`, or kNoParent. Builds every
  // path it compares: meant for a handful of calls, not one per directory.
  std::uint32_t find(std::string_view path) const;

  std::uint32_t parentOf(std::uint32_t at) const { return nodes_[at].Parent; }
  std::string_view nameOf(std::uint32_t at) const {
    const Node& n = nodes_[at];
    if (n.Parent == kNoParent) return tops_[n.Top].AsGiven;
    return names_.at(n.Name, n.NameLen);
  }
  // The path of record `at`, valid until the next call. Cheap when `at` is
  // near the record asked for last, as the walk's order keeps it: only the
  // elements below their nearest shared ancestor are rebuilt.
  std::string_view pathOf(std::uint32_t at) const;
  // The path of record `at` below its top, as pathOf builds it (and as
  // cheap), without the top's part: empty for a top. Valid until the next
  // call of either.
  std::string_view pathBelowTop(std::uint32_t at) const;
  // The elements from below `ancestor` down to `at`, joined with the
  // separator: the path of `at` relative to `ancestor`.
  void relativePath(std::uint32_t ancestor, std::uint32_t at, std::string& out) const;

  // A new record is not measured until the walk sets its result: one
  // queued but never taken stays so. A listing that failed or was given up
  // (`skipped`) did not measure the directory either.
  void setResult(std::uint32_t at, std::int64_t size, bool skipped, const CategoryAccumulator& acc) {
    Node& n = nodes_[at];
    n.Size = size;
    n.Skipped = skipped;
    n.Measured = !skipped;
    n.FileTypes.assign(acc);
  }
  // Excluded: not read, so not measured either; the history keeps what it
  // had for it and below it.
  void setSkipped(std::uint32_t at) {
    Node& n = nodes_[at];
    n.Skipped = true;
    n.Measured = false;
  }

  // Moves every record out, in creation order, leaving the map empty.
  std::vector<FolderSize> release();

 private:
  struct Node {
    TextBlocks::Ref Name;  // none for a top
    std::uint32_t Parent;
    std::uint32_t Depth;  // 0 for a top
    std::int64_t Size;
    CategoryTotals FileTypes;
    std::uint16_t NameLen;  // a name is at most 255 units of the file system
    bool Skipped;
    bool Measured;  // in the padding: the record is no larger
    std::uint32_t Top;  // its top's place in tops_; in the padding too
  };
  struct Top {
    std::string AsGiven;
    std::string Base;  // what children join to
  };

  // 4096 records (160 KiB) to a chunk, so that the page fault where the
  // allocator writes its header comes rarely.
  NodeChunks<Node> nodes_;
  TextBlocks names_;
  std::vector<Top> tops_;
  PathStyle style_;
  mutable PathChain last_;
  mutable std::vector<std::uint32_t> climb_;
};

// The record for `path`: the existing one with that path, else a new top.
std::uint32_t ensureFolder(FolderMap& m, std::string_view path);

// Moves the records out of the map, sorted by Size descending, ties in
// creation order.
std::vector<FolderSize> sortedRecords(FolderMap& m);

}  // namespace heftscan
