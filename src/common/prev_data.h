#pragma once
// The previous run's sizes by directory path, as loaded from the history.
// It holds one entry per directory of the last run, so it is kept compact:
// paths are stored as a tree of their '/'-separated elements, each element
// once under its parent, so the long prefixes that sibling directories share
// are kept once. Any text is a valid path ("" and "a//b/" included); it is
// split at every '/', and the pieces joined again give it back exactly.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace heftscan {

class PrevData {
 public:
  // A later set for the same path replaces the earlier size.
  void set(std::string_view path, std::int64_t size) {
    // Paths of one history share their leading elements: start below the
    // longest run of whole elements this path shares with the last one set.
    std::size_t keep = 0;  // elements reused from the last path
    std::size_t pos = 0;   // where the rest of `path` starts
    const std::size_t common = commonPrefix(path, lastPath_);
    for (std::size_t i = 0; i < lastEnds_.size(); ++i) {
      const std::size_t end = lastEnds_[i];
      // Element i of the last path is whole in `path` too when both go on
      // with a separator right after it.
      if (end >= common || end >= path.size() || path[end] != '/') break;
      keep = i + 1;
      pos = end + 1;
    }
    lastChain_.resize(keep);
    lastEnds_.resize(keep);
    std::uint32_t at = keep ? lastChain_.back() : kTop;
    std::string_view rest = path.substr(pos);
    forEachElement(rest, [&](std::string_view elem) {
      const std::uint32_t hash = hashOf(at, elem);
      std::uint32_t next = child(at, elem, hash);
      if (next == kTop) next = add(at, elem, hash);
      at = next;
      pos += elem.size();
      lastChain_.push_back(at);
      lastEnds_.push_back(pos);
      ++pos;  // the separator
    });
    lastPath_.assign(path);
    Node& n = node(at);
    if (!(n.Length & kHasSize)) {
      n.Length |= kHasSize;
      ++count_;
    }
    n.setSize(size);
  }
  std::optional<std::int64_t> find(std::string_view path) const {
    std::uint32_t at = kTop;
    forEachElement(path, [&](std::string_view elem) {
      if (at != kMissing) at = child(at, elem, hashOf(at, elem));
      if (at == kTop) at = kMissing;
    });
    if (at == kMissing || !(node(at).Length & kHasSize)) return std::nullopt;
    return node(at).size();
  }
  std::size_t size() const { return count_; }
  bool empty() const { return count_ == 0; }

 private:
  // 28 bytes: sizes are kept in two halves so that no padding is needed.
  struct Node {
    std::uint32_t Parent;
    std::uint32_t Block;
    std::uint32_t Offset;
    std::uint32_t Length;  // of the element's text; kHasSize: a path ends here
    std::uint32_t Hash;
    std::uint32_t SizeLow;
    std::uint32_t SizeHigh;

    std::int64_t size() const { return static_cast<std::int64_t>((std::uint64_t{SizeHigh} << 32) | SizeLow); }
    void setSize(std::int64_t v) {
      const auto u = static_cast<std::uint64_t>(v);
      SizeLow = static_cast<std::uint32_t>(u);
      SizeHigh = static_cast<std::uint32_t>(u >> 32);
    }
  };
  static constexpr std::uint32_t kTop = 0xFFFFFFFFu;      // above the first element
  static constexpr std::uint32_t kMissing = 0xFFFFFFFEu;  // a lookup that failed
  static constexpr std::uint32_t kHasSize = 0x80000000u;
  // Nodes live in pages of a fixed size: no regrowth copies.
  static constexpr std::size_t kNodesPerPage = 4096;
  // Large enough to come straight from the system and go back to it whole.
  static constexpr std::size_t kBlockBytes = 256 * 1024;

  template <class F>
  static void forEachElement(std::string_view path, F&& f) {
    for (;;) {
      const std::size_t slash = path.find('/');
      if (slash == std::string_view::npos) {
        f(path);
        return;
      }
      f(path.substr(0, slash));
      path.remove_prefix(slash + 1);
    }
  }

  static std::uint32_t hashOf(std::uint32_t parent, std::string_view elem) {
    std::uint32_t h = 2166136261u ^ parent;
    for (char c : elem) h = (h ^ static_cast<unsigned char>(c)) * 16777619u;
    h ^= h >> 16;
    h *= 0x7feb352du;
    h ^= h >> 15;
    return h;
  }

  const Node& node(std::size_t at) const { return pages_[at / kNodesPerPage][at % kNodesPerPage]; }
  Node& node(std::size_t at) { return pages_[at / kNodesPerPage][at % kNodesPerPage]; }
  std::string_view text(const Node& n) const {
    const std::uint32_t length = n.Length & ~kHasSize;
    if (length == 0) return {};
    return std::string_view(blocks_[n.Block]).substr(n.Offset, length);
  }

  // The child `elem` of `parent`, or kTop when there is none.
  std::uint32_t child(std::uint32_t parent, std::string_view elem, std::uint32_t hash) const {
    if (slots_.empty()) return kTop;
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
      const std::uint32_t s = slots_[i];
      if (s == 0) return kTop;
      const Node& n = node(s - 1);
      if (n.Hash == hash && n.Parent == parent && text(n) == elem) return s - 1;
    }
  }

  std::uint32_t add(std::uint32_t parent, std::string_view elem, std::uint32_t hash) {
    if ((nodes_ + 1) * 10 > slots_.size() * 7) grow();
    if (nodes_ % kNodesPerPage == 0) {
      pages_.emplace_back();
      pages_.back().reserve(kNodesPerPage);
    }
    Node n{parent, 0, 0, static_cast<std::uint32_t>(elem.size()), hash, 0, 0};
    if (!elem.empty()) {
      if (blocks_.empty() || blocks_.back().capacity() - blocks_.back().size() < elem.size()) {
        blocks_.emplace_back();
        blocks_.back().reserve(elem.size() > kBlockBytes ? elem.size() : kBlockBytes);
      }
      n.Block = static_cast<std::uint32_t>(blocks_.size() - 1);
      n.Offset = static_cast<std::uint32_t>(blocks_.back().size());
      blocks_.back().append(elem);
    }
    pages_.back().push_back(n);
    const auto at = static_cast<std::uint32_t>(nodes_++);
    place(at);
    return at;
  }

  void place(std::size_t at) {
    const std::size_t mask = slots_.size() - 1;
    std::size_t i = node(at).Hash & mask;
    while (slots_[i] != 0) i = (i + 1) & mask;
    slots_[i] = static_cast<std::uint32_t>(at + 1);
  }

  void grow() {
    slots_.assign(slots_.empty() ? 256 : slots_.size() * 2, 0);
    for (std::size_t at = 0; at < nodes_; ++at) place(at);
  }

  static std::size_t commonPrefix(std::string_view a, std::string_view b) {
    const std::size_t n = a.size() < b.size() ? a.size() : b.size();
    std::size_t i = 0;
    while (i < n && a[i] == b[i]) ++i;
    return i;
  }

  // The last path set, the node after each of its elements and where each
  // element ends in it.
  std::string lastPath_;
  std::vector<std::uint32_t> lastChain_;
  std::vector<std::size_t> lastEnds_;

  std::vector<std::string> blocks_;
  std::vector<std::vector<Node>> pages_;
  std::vector<std::uint32_t> slots_;  // node position + 1; 0 is free
  std::size_t nodes_ = 0;
  std::size_t count_ = 0;
};

}  // namespace heftscan
