#pragma once
// The previous run's sizes by directory path, as loaded from the history.
// It holds one entry per directory of the last run, so it is kept compact:
// paths are stored as a tree of their elements, each element once under its
// parent, so the long prefixes that sibling directories share are kept once.
// Any text is a valid path ("" and "a//b/" included); it is split at every
// separator that its style writes, and the pieces joined again give it back
// exactly.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/node_store.h"
#include "common/path.h"
#include "common/previous_sizes.h"

namespace heftscan {

class PrevData final : public PreviousSizes {
 public:
  // Paths split where `style` writes its separator.
  explicit PrevData(PathStyle style = kNativePathStyle) : sep_(separatorOf(style)) {}

  // A later set for the same path replaces the earlier size. Paths come as
  // the history file holds them, which is valid UTF-8.
  void set(std::string_view path, std::int64_t size);
  // The size of `path` (as the scan recorded it), looked up in the form the
  // history file keeps: each byte that is not valid UTF-8 as U+FFFD. Paths
  // that differ only in such bytes thus share one entry.
  std::optional<std::int64_t> find(std::string_view path) const override;
  // Calls f(path, size) for every entry, in the form the history file keeps
  // the path. Each path comes after its parents; otherwise in the order the
  // file first named it or a path below it. `path` is valid during the call.
  // Costs each path's depth and no allocation per entry.
  void forEach(const std::function<void(std::string_view path, std::int64_t size)>& f) const;

 private:
  // 28 bytes: sizes are kept in two halves so that no padding is needed.
  // Against a 64-bit size and padding: peak RSS on million 1.032x (bench/LEDGER.md).
  struct Node {
    std::uint32_t Parent;
    TextBlocks::Ref Text;
    std::uint32_t Length;  // of the element's text; kHasSize: a path ends here
    std::uint32_t Hash;
    std::uint32_t SizeLow;
    std::uint32_t SizeHigh;

    std::int64_t size() const { return static_cast<std::int64_t>((std::uint64_t{SizeHigh} << 32) | SizeLow); }
    void setSize(std::int64_t v) {
      SizeLow = static_cast<std::uint32_t>(static_cast<std::uint64_t>(v));
      SizeHigh = static_cast<std::uint32_t>(static_cast<std::uint64_t>(v) >> 32);
    }
  };

  std::optional<std::int64_t> findExact(std::string_view path) const;
  std::string_view text(const Node& n) const;
  std::uint32_t child(std::uint32_t parent, std::string_view elem, std::uint32_t hash) const;
  std::uint32_t add(std::uint32_t parent, std::string_view elem, std::uint32_t hash);
  void grow();

  PathChain last_;  // the last path set
  NodeChunks<Node> nodes_;
  TextBlocks texts_;
  std::vector<std::uint32_t> slots_;  // node position + 1; 0 is free
  char sep_;
};

}  // namespace heftscan
