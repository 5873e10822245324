#pragma once
// The walk's records. A directory is kept as its parent's position and its
// own name, not as a full path: a few bytes per directory instead of a
// string each, which is most of the walk's memory on a big tree. A record
// without a parent is a top: its name is a whole path kept as given, and
// its children join to that path lexically cleaned. Full paths are built as
// directories leave the queue, and once more when the records are handed out.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/path.h"
#include "common/records.h"

namespace heftscan {

class FolderMap {
 public:
  static constexpr std::uint32_t kNoParent = 0xFFFFFFFFu;
  // Names live in blocks of this size: no regrowth copies and no doubling
  // slack.
  static constexpr std::size_t kBlockBytes = std::size_t{1} << 20;
  static constexpr std::size_t kBlockStep = std::size_t{64} << 10;

  // Children join to their parents, and tops are cleaned, as `style` writes
  // paths.
  explicit FolderMap(PathStyle style = kNativePathStyle) : style_(style) {}

  PathStyle pathStyle() const { return style_; }
  std::size_t size() const { return count_; }
  // A new top record for `path`, kept exactly as given.
  std::uint32_t addTop(std::string_view path);
  // A new record for the entry `name` of record `parent`.
  std::uint32_t addChild(std::uint32_t parent, std::string_view name);
  // The first record whose full path is `path`, or kNoParent. Builds every
  // path it compares: meant for a handful of calls, not one per directory.
  std::uint32_t find(std::string_view path) const;

  std::uint32_t parentOf(std::uint32_t at) const { return node(at).Parent; }
  std::string_view nameOf(std::uint32_t at) const {
    const Node& n = node(at);
    if (n.Parent == kNoParent) return tops_[n.NameOff].AsGiven;
    return std::string_view(blocks_[n.NameOff / kBlockBytes].get() + n.NameOff % kBlockBytes, n.NameLen);
  }
  // The path of record `at`, valid until the next call. Cheap when `at` is
  // near the record asked for last, as the walk's order keeps it: only the
  // elements below their nearest shared ancestor are rebuilt.
  std::string_view pathOf(std::uint32_t at) const;
  // The elements from below `ancestor` down to `at`, joined with the
  // separator: the path of `at` relative to `ancestor`.
  void relativePath(std::uint32_t ancestor, std::uint32_t at, std::string& out) const;

  // A new record is not measured until the walk sets its result: one
  // queued but never taken stays so. A listing that failed or was given up
  // (`skipped`) did not measure the directory either.
  void setResult(std::uint32_t at, std::int64_t size, bool skipped, const CategoryAccumulator& acc) {
    Node& n = node(at);
    n.Size = size;
    n.Skipped = skipped;
    n.Measured = !skipped;
    n.FileTypes.assign(acc);
  }
  // Excluded: its record is what the rules say it is, so it is measured.
  void setSkipped(std::uint32_t at) {
    Node& n = node(at);
    n.Skipped = true;
    n.Measured = true;
  }

  // Moves every record out, in creation order, leaving the map empty.
  std::vector<FolderSize> release();

 private:
  struct Node {
    std::uint64_t NameOff;  // in names_; for a top, its index in tops_
    std::uint32_t Parent;
    std::uint32_t Depth;  // 0 for a top
    std::int64_t Size;
    CategoryTotals FileTypes;
    std::uint16_t NameLen;  // a name is at most 255 units of the file system
    bool Skipped;
    bool Measured;  // in the padding: the record is no larger
  };
  struct Top {
    std::string AsGiven;
    std::string Base;  // what children join to
    std::uint32_t At;
  };

  // Records live in chunks of a power-of-two count: growth copies none, and
  // finding one takes a shift and a mask, where the walk asks several
  // times per directory. 4096 of them (160 KiB) to a chunk, so that the
  // page fault where the allocator writes its header comes rarely.
  static constexpr unsigned kChunkShift = 12;
  static constexpr std::size_t kChunkNodes = std::size_t{1} << kChunkShift;
  const Node& node(std::uint32_t at) const { return chunks_[at >> kChunkShift][at & (kChunkNodes - 1)]; }
  Node& node(std::uint32_t at) { return chunks_[at >> kChunkShift][at & (kChunkNodes - 1)]; }
  std::uint32_t push(Node n);

  // A chunk's memory is backed in one call before its records are made in it.
  struct ChunkFree {
    void operator()(Node* p) const;
  };
  using Chunk = std::unique_ptr<Node[], ChunkFree>;
  std::vector<Chunk> chunks_;
  std::size_t count_ = 0;
  std::vector<std::unique_ptr<char[]>> blocks_;
  std::size_t blockUsed_ = 0;
  std::size_t blockBacked_ = 0;  // of the last block
  std::vector<Top> tops_;
  PathStyle style_;
  // The chain of the path built last: its records from the top down, and
  // where each one's text ends in lastPath_.
  mutable std::vector<std::uint32_t> lastChain_;
  mutable std::vector<std::size_t> lastEnds_;
  mutable std::string lastPath_;
  mutable std::vector<std::uint32_t> climb_;
};

// The record for `path`: the existing one with that path, else a new top.
std::uint32_t ensureFolder(FolderMap& m, std::string_view path);

// Moves the records out of the map, sorted by Size descending, ties in
// creation order.
std::vector<FolderSize> sortedRecords(FolderMap& m);

}  // namespace heftscan
