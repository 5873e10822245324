#include "history/prev_data.h"

#include <algorithm>

#include "common/hash_index.h"
#include "common/text.h"

namespace heftscan {

namespace {

constexpr std::uint32_t kTop = kNoNode;          // above the first element
constexpr std::uint32_t kMissing = 0xFFFFFFFEu;  // a lookup that failed
constexpr std::uint32_t kHasSize = 0x80000000u;

template <class F>
void forEachElement(std::string_view path, char sep, F&& f) {
  for (;;) {
    const std::size_t slash = path.find(sep);
    if (slash == std::string_view::npos) {
      f(path);
      return;
    }
    f(path.substr(0, slash));
    path.remove_prefix(slash + 1);
  }
}

// Siblings differ only in their last bytes and cousins only in the parent:
// the mixing spreads both over the masked bits.
std::uint32_t hashOf(std::uint32_t parent, std::string_view elem) {
  return mixBits(fnv1a(kFnvOffset ^ parent, elem));
}

std::size_t commonPrefix(std::string_view a, std::string_view b) {
  const std::size_t n = a.size() < b.size() ? a.size() : b.size();
  std::size_t i = 0;
  while (i < n && a[i] == b[i]) ++i;
  return i;
}

}  // namespace

void PrevData::set(std::string_view path, std::int64_t size) {
  // Paths of one history share their leading elements: start below the
  // longest run of whole elements this path shares with the last one set.
  const std::size_t common = commonPrefix(path, last_.Text);
  std::uint32_t at = kTop;
  if (common == path.size() && !path.empty() && (common == last_.Text.size() || last_.Text[common] == sep_)) {
    // An ancestor of the last path (or the same): its node is in the chain,
    // which stays as it is, so a deep tree, whose history lists the levels
    // in any order, costs a prefix test per entry and not a walk down.
    const auto it = std::lower_bound(last_.Ends.begin(), last_.Ends.end(), common);
    at = last_.Nodes[static_cast<std::size_t>(it - last_.Ends.begin())];
  } else {
    std::size_t keep = 0;  // elements reused from the last path
    std::size_t pos = 0;   // where the rest of `path` starts
    for (std::size_t i = 0; i < last_.Ends.size(); ++i) {
      const std::size_t end = last_.Ends[i];
      // Element i of the last path is whole in `path` too when `path` has
      // the same bytes up to its end and a separator right after it.
      if (end > common || end >= path.size() || path[end] != sep_) break;
      keep = i + 1;
      pos = end + 1;
    }
    last_.keep(keep);
    at = keep ? last_.Nodes.back() : kTop;
    forEachElement(path.substr(pos), sep_, [&](std::string_view elem) {
      const std::uint32_t hash = hashOf(at, elem);
      std::uint32_t next = child(at, elem, hash);
      if (next == kTop) next = add(at, elem, hash);
      at = next;
      pos += elem.size();
      last_.Nodes.push_back(at);
      last_.Ends.push_back(pos);
      ++pos;  // the separator
    });
    last_.Text.assign(path);
  }
  Node& n = nodes_[at];
  n.Length |= kHasSize;
  n.setSize(size);
}

std::optional<std::int64_t> PrevData::find(std::string_view path) const {
  if (isValidUtf8(path)) return findExact(path);
  return findExact(replaceInvalidUtf8(path));
}

std::optional<std::int64_t> PrevData::findExact(std::string_view path) const {
  std::uint32_t at = kTop;
  forEachElement(path, sep_, [&](std::string_view elem) {
    if (at != kMissing) at = child(at, elem, hashOf(at, elem));
    if (at == kTop) at = kMissing;
  });
  if (at == kMissing || !(nodes_[at].Length & kHasSize)) return std::nullopt;
  return nodes_[at].size();
}

void PrevData::forEach(const std::function<void(std::string_view, std::int64_t)>& f) const {
  // Nodes are made parents first, so a chain's nodes ascend and a node's
  // place in it is found by bisection.
  PathChain chain;
  std::vector<std::uint32_t> climb;
  for (std::size_t at = 0; at < nodes_.size(); ++at) {
    const Node& n = nodes_[at];
    if (!(n.Length & kHasSize)) continue;
    const std::string_view path = chain.rebuild(
        static_cast<std::uint32_t>(at), climb, [this](std::uint32_t y) { return nodes_[y].Parent; },
        [&chain](std::uint32_t y) {
          return static_cast<std::size_t>(std::lower_bound(chain.Nodes.begin(), chain.Nodes.end(), y) -
                                          chain.Nodes.begin());
        },
        [&](std::string& text, std::uint32_t y) {
          if (!chain.Nodes.empty()) text += sep_;
          text.append(this->text(nodes_[y]));
        });
    f(path, n.size());
  }
}

std::string_view PrevData::text(const Node& n) const { return texts_.at(n.Text, n.Length & ~kHasSize); }

// The child `elem` of `parent`, or kTop when there is none.
std::uint32_t PrevData::child(std::uint32_t parent, std::string_view elem,
                              std::uint32_t hash) const {
  if (slots_.empty()) return kTop;
  const std::size_t at = findPosition(slots_, hash, [&](std::size_t i) {
    const Node& n = nodes_[i];
    return n.Hash == hash && n.Parent == parent && text(n) == elem;
  });
  return at == kNoPosition ? kTop : static_cast<std::uint32_t>(at);
}

std::uint32_t PrevData::add(std::uint32_t parent, std::string_view elem, std::uint32_t hash) {
  if ((nodes_.size() + 1) * 10 > slots_.size() * 7) grow();
  const std::uint32_t at =
      nodes_.push(Node{parent, texts_.add(elem), static_cast<std::uint32_t>(elem.size()), hash, 0, 0});
  insertPosition(slots_, hash, at);
  return at;
}

void PrevData::grow() {
  slots_.assign(slots_.empty() ? 256 : slots_.size() * 2, 0);
  for (std::size_t at = 0; at < nodes_.size(); ++at) insertPosition(slots_, nodes_[at].Hash, at);
}

}  // namespace heftscan
