#include "scan/folder_map.h"

#include <algorithm>
#include <memory>
#include <new>
#include <utility>

#include "common/path.h"
#include "platform/hints.h"

namespace heftscan {

void FolderMap::ChunkFree::operator()(Node* p) const {
  std::destroy_n(p, kChunkNodes);
  ::operator delete(static_cast<void*>(p));
}

std::uint32_t FolderMap::push(Node n) {
  if ((count_ & (kChunkNodes - 1)) == 0) {
    // Every chunk but the last is filled whole.
    void* raw = ::operator new(kChunkNodes * sizeof(Node));
    prepareFill(raw, kChunkNodes * sizeof(Node));
    Chunk chunk(std::uninitialized_default_construct_n(static_cast<Node*>(raw), kChunkNodes) - kChunkNodes);
    chunks_.push_back(std::move(chunk));
  }
  const auto at = static_cast<std::uint32_t>(count_++);
  node(at) = std::move(n);
  return at;
}

std::uint32_t FolderMap::addTop(std::string_view path) {
  const std::uint32_t at = push(Node{tops_.size(), kNoParent, 0, 0, {}, 0, false, false});
  tops_.push_back(Top{std::string(path), cleanPath(path, style_), at});
  return at;
}

std::uint32_t FolderMap::addChild(std::uint32_t parent, std::string_view name) {
  if (blocks_.empty() || kBlockBytes - blockUsed_ < name.size()) {
    blocks_.push_back(std::make_unique_for_overwrite<char[]>(kBlockBytes));
    blockUsed_ = 0;
    blockBacked_ = 0;
  }
  // Backed a step at a time as names reach it: a block is mostly unused on
  // a small tree.
  if (blockUsed_ + name.size() > blockBacked_) {
    const std::size_t to = std::min(kBlockBytes, blockUsed_ + name.size() + kBlockStep);
    prepareFill(blocks_.back().get() + blockBacked_, to - blockBacked_);
    blockBacked_ = to;
  }
  const std::uint64_t off = (blocks_.size() - 1) * kBlockBytes + blockUsed_;
  std::copy(name.begin(), name.end(), blocks_.back().get() + blockUsed_);
  blockUsed_ += name.size();
  return push(Node{off, parent, node(parent).Depth + 1, 0, {},
                   static_cast<std::uint16_t>(name.size()), false, false});
}

std::string_view FolderMap::pathOf(std::uint32_t at) const {
  const Node& n = node(at);
  if (n.Parent == kNoParent) return tops_[n.NameOff].AsGiven;
  // The walk's usual step: a sibling of the last path or a child of it.
  if (n.Depth <= lastChain_.size() && lastChain_[n.Depth - 1] == n.Parent) {
    lastChain_.resize(n.Depth);
    lastEnds_.resize(n.Depth);
    lastPath_.resize(lastEnds_.back());
    appendJoined(lastPath_, nameOf(at), style_);
    lastChain_.push_back(at);
    lastEnds_.push_back(lastPath_.size());
    return lastPath_;
  }
  // Up to the nearest record that the last path went through, then down
  // again, appending names.
  climb_.clear();
  std::uint32_t y = at;
  for (;;) {
    const Node& yn = node(y);
    if (yn.Depth < lastChain_.size() && lastChain_[yn.Depth] == y) break;
    if (yn.Parent == kNoParent) {
      // What the top's children start with: a base of "." is not written.
      const std::string& base = tops_[yn.NameOff].Base;
      lastChain_.assign(1, y);
      lastPath_.assign(base == "." ? std::string_view() : std::string_view(base));
      lastEnds_.assign(1, lastPath_.size());
      break;
    }
    climb_.push_back(y);
    y = yn.Parent;
  }
  const std::size_t keep = node(y).Depth + 1;
  lastChain_.resize(keep);
  lastEnds_.resize(keep);
  lastPath_.resize(lastEnds_.back());
  for (std::size_t k = climb_.size(); k-- > 0;) {
    appendJoined(lastPath_, nameOf(climb_[k]), style_);
    lastChain_.push_back(climb_[k]);
    lastEnds_.push_back(lastPath_.size());
  }
  return lastPath_;
}

void FolderMap::relativePath(std::uint32_t ancestor, std::uint32_t at, std::string& out) const {
  climb_.clear();
  for (std::uint32_t y = at; y != ancestor && y != kNoParent; y = node(y).Parent) climb_.push_back(y);
  out.clear();
  for (std::size_t k = climb_.size(); k-- > 0;) {
    out.append(nameOf(climb_[k]));
    if (k > 0) out.push_back(separatorOf(style_));
  }
}

std::uint32_t FolderMap::find(std::string_view path) const {
  for (std::size_t at = 0; at < count_; ++at) {
    if (pathOf(static_cast<std::uint32_t>(at)) == path) return static_cast<std::uint32_t>(at);
  }
  return kNoParent;
}

std::vector<FolderSize> FolderMap::release() {
  std::vector<FolderSize> out;
  out.reserve(count_);
  prepareFill(out.data(), out.capacity() * sizeof(FolderSize));
  // Each path is its parent's plus one name, packed with the others.
  // A chunk of nodes goes once all of its records are made, so memory goes
  // back as the paths take more; their chunks are backed in one call each,
  // not a fault per page.
  PathText::Arena arena(prepareFill);
  for (std::uint32_t at = 0; at < count_; ++at) {
    Node& n = node(at);
    PathText path;
    if (n.Parent == kNoParent) {
      path = PathText(tops_[n.NameOff].AsGiven);
    } else {
      const std::string_view name(blocks_[n.NameOff / kBlockBytes].get() + n.NameOff % kBlockBytes, n.NameLen);
      // The parent is out already; a top's children join to its base.
      const auto top = std::find_if(tops_.begin(), tops_.end(), [&](const Top& t) { return t.At == n.Parent; });
      const JoinParts parts =
          joinParts(top != tops_.end() ? std::string_view(top->Base) : out[n.Parent].Path.view(), style_);
      path = arena.joined(parts.Head, parts.Sep, name);
    }
    out.push_back(
        FolderSize{std::move(path), n.Size, n.Skipped, n.Measured, std::move(n.FileTypes)});
    if ((at & (kChunkNodes - 1)) == kChunkNodes - 1) chunks_[at >> kChunkShift].reset();
  }
  std::vector<Chunk>().swap(chunks_);
  count_ = 0;
  std::vector<std::unique_ptr<char[]>>().swap(blocks_);
  std::vector<Top>().swap(tops_);
  lastChain_.clear();
  lastEnds_.clear();
  lastPath_.clear();
  return out;
}

std::uint32_t ensureFolder(FolderMap& m, std::string_view path) {
  if (const std::uint32_t at = m.find(path); at != FolderMap::kNoParent) return at;
  return m.addTop(path);
}

std::vector<FolderSize> sortedRecords(FolderMap& m) {
  std::vector<FolderSize> out = m.release();
  const std::size_t n = out.size();
  // Most directories of a big tree hold no file of their own: only the
  // others are sorted, and the empty ones keep the walk's order between the
  // positive and the (never seen) negative sizes. Then every record moves
  // once to its place: a small key per sorted record and a place per record
  // cost far less memory than a stable sort of the records themselves.
  // 12 bytes a key: the size in two halves leaves no padding.
  struct Key {
    std::uint32_t High, Low, At;
    std::int64_t size() const { return static_cast<std::int64_t>((std::uint64_t{High} << 32) | Low); }
  };
  std::size_t sized = 0;
  for (const FolderSize& f : out) sized += f.Size != 0;
  std::vector<Key> keys;
  keys.reserve(sized);
  prepareFill(keys.data(), keys.capacity() * sizeof(Key));
  for (std::size_t i = 0; i < n; ++i) {
    if (out[i].Size == 0) continue;
    const auto u = static_cast<std::uint64_t>(out[i].Size);
    keys.push_back(Key{static_cast<std::uint32_t>(u >> 32), static_cast<std::uint32_t>(u), static_cast<std::uint32_t>(i)});
  }
  std::sort(keys.begin(), keys.end(), [](const Key& a, const Key& b) {
    const std::int64_t sa = a.size(), sb = b.size();
    return sa != sb ? sa > sb : a.At < b.At;
  });
  const std::size_t positive = static_cast<std::size_t>(
      std::partition_point(keys.begin(), keys.end(), [](const Key& k) { return k.size() > 0; }) - keys.begin());
  const std::size_t zeros = n - sized;
  // Every place is written below, the zeros' last.
  const auto place = std::make_unique_for_overwrite<std::uint32_t[]>(n);
  prepareFill(place.get(), n * sizeof(std::uint32_t));
  for (std::size_t r = 0; r < keys.size(); ++r)
    place[keys[r].At] = static_cast<std::uint32_t>(r < positive ? r : r + zeros);
  std::vector<Key>().swap(keys);
  std::size_t zeroRank = positive;
  for (std::size_t i = 0; i < n; ++i)
    if (out[i].Size == 0) place[i] = static_cast<std::uint32_t>(zeroRank++);
  // Each swap puts one record where it belongs.
  for (std::size_t i = 0; i < n; ++i) {
    while (place[i] != i) {
      const std::uint32_t j = place[i];
      std::swap(out[i], out[j]);
      std::swap(place[i], place[j]);
    }
  }
  return out;
}

}  // namespace heftscan
