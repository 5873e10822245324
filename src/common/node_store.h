#pragma once
// The store behind the walk's records and the previous run's sizes, both a
// tree of one node per directory: nodes in chunks that never move, the
// elements' text in blocks that never move, and the chain of the path built
// last, so that the next one rebuilds only what it does not share with it.

#include <cstddef>
#include <cstdint>
#include <utility>
#include <string>
#include <string_view>
#include <vector>

namespace heftscan {

// The parent of a node at the top of its tree.
inline constexpr std::uint32_t kNoNode = 0xFFFFFFFFu;

// Nodes in chunks of 2^Shift: growth copies none, and finding one takes a
// shift and a mask.
template <class T, unsigned Shift = 12>
class NodeChunks {
 public:
  static constexpr std::size_t kChunk = std::size_t{1} << Shift;

  std::size_t size() const { return size_; }
  T& operator[](std::size_t at) { return chunks_[at >> Shift][at & (kChunk - 1)]; }
  const T& operator[](std::size_t at) const { return chunks_[at >> Shift][at & (kChunk - 1)]; }
  std::uint32_t push(T v) {
    if ((size_ & (kChunk - 1)) == 0) chunks_.emplace_back().reserve(kChunk);
    chunks_.back().push_back(std::move(v));
    return static_cast<std::uint32_t>(size_++);
  }
  // Frees the chunk that `at` ends, when it ends one: for a pass that moves
  // the nodes out in order.
  void releaseThrough(std::size_t at) {
    if ((at & (kChunk - 1)) == kChunk - 1) std::vector<T>().swap(chunks_[at >> Shift]);
  }
  void clear() {
    std::vector<std::vector<T>>().swap(chunks_);
    size_ = 0;
  }

 private:
  std::vector<std::vector<T>> chunks_;
  std::size_t size_ = 0;
};

// Text in blocks of 1 MiB, large enough to come straight from the system
// and go back to it whole; a text longer than that gets a block of its own.
// A block never grows past what it was made with, so text never moves.
class TextBlocks {
 public:
  struct Ref {
    std::uint32_t Block = 0, Offset = 0;
  };

  Ref add(std::string_view s) {
    if (s.empty()) return {};
    if (blocks_.empty() || blocks_.back().capacity() - blocks_.back().size() < s.size())
      blocks_.emplace_back().reserve(s.size() > kBlockBytes ? s.size() : kBlockBytes);
    const Ref r{static_cast<std::uint32_t>(blocks_.size() - 1), static_cast<std::uint32_t>(blocks_.back().size())};
    blocks_.back().append(s);
    return r;
  }
  std::string_view at(Ref r, std::size_t length) const {
    if (length == 0) return {};
    return {blocks_[r.Block].data() + r.Offset, length};
  }
  void clear() { std::vector<std::string>().swap(blocks_); }

 private:
  static constexpr std::size_t kBlockBytes = std::size_t{1} << 20;
  std::vector<std::string> blocks_;
};

// The path built last: the node after each of its elements, and where each
// one's text ends in it.
struct PathChain {
  std::string Text;
  std::vector<std::uint32_t> Nodes;
  std::vector<std::size_t> Ends;

  // Keeps the first `n` elements.
  void keep(std::size_t n) {
    Nodes.resize(n);
    Ends.resize(n);
    Text.resize(n == 0 ? 0 : Ends.back());
  }
  // `node` ends where Text ends now.
  void mark(std::uint32_t node) {
    Nodes.push_back(node);
    Ends.push_back(Text.size());
  }

  // Makes Text the path of node `at`, rebuilding only below the nearest node
  // the chain went through. parentOf(y) is kNoNode for a top; depthOf(y) is
  // where y would stand in Nodes; append(Text, y) adds y's element.
  template <class ParentOf, class DepthOf, class Append>
  std::string_view rebuild(std::uint32_t at, std::vector<std::uint32_t>& climb, ParentOf parentOf, DepthOf depthOf,
                           Append append) {
    climb.clear();
    std::size_t kept = 0;
    for (std::uint32_t y = at; y != kNoNode; y = parentOf(y)) {
      const std::size_t d = depthOf(y);
      if (d < Nodes.size() && Nodes[d] == y) {
        kept = d + 1;
        break;
      }
      climb.push_back(y);
    }
    keep(kept);
    for (std::size_t k = climb.size(); k-- > 0;) {
      append(Text, climb[k]);
      mark(climb[k]);
    }
    return Text;
  }
};

}  // namespace heftscan
