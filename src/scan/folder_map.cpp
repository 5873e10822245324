#include "scan/folder_map.h"

#include <algorithm>
#include <utility>

#include "common/path.h"

namespace heftscan {

namespace {

constexpr std::size_t kBlockBytes = std::size_t{1} << 20;

}  // namespace

std::uint32_t FolderMap::addTop(std::string_view path) {
  const auto at = static_cast<std::uint32_t>(nodes_.size());
  nodes_.push_back(Node{tops_.size(), kNoParent, 0, 0, {}, 0, false});
  tops_.push_back(Top{std::string(path), cleanPath(path, style_), at});
  return at;
}

std::uint32_t FolderMap::addChild(std::uint32_t parent, std::string_view name) {
  if (blocks_.empty() || kBlockBytes - blockUsed_ < name.size()) {
    blocks_.push_back(std::make_unique<char[]>(kBlockBytes));
    blockUsed_ = 0;
  }
  const std::uint64_t off = (blocks_.size() - 1) * kBlockBytes + blockUsed_;
  std::copy(name.begin(), name.end(), blocks_.back().get() + blockUsed_);
  blockUsed_ += name.size();
  const auto at = static_cast<std::uint32_t>(nodes_.size());
  nodes_.push_back(Node{off, parent, nodes_[parent].Depth + 1, 0, {}, static_cast<std::uint16_t>(name.size()), false});
  return at;
}

std::string_view FolderMap::nameOf(std::uint32_t at) const {
  const Node& n = nodes_[at];
  if (n.Parent == kNoParent) return tops_[n.NameOff].AsGiven;
  return std::string_view(blocks_[n.NameOff / kBlockBytes].get() + n.NameOff % kBlockBytes, n.NameLen);
}

void FolderMap::pathOf(std::uint32_t at, std::string& out) const {
  const Node& n = nodes_[at];
  if (n.Parent == kNoParent) {
    out.assign(tops_[n.NameOff].AsGiven);
    return;
  }
  // Up to the nearest record that the last path went through, then down
  // again, appending names.
  climb_.clear();
  std::uint32_t y = at;
  for (;;) {
    const Node& yn = nodes_[y];
    if (yn.Depth < lastChain_.size() && lastChain_[yn.Depth] == y) break;
    if (yn.Parent == kNoParent) {
      lastChain_.assign(1, y);
      lastPath_.assign(tops_[yn.NameOff].Base);
      lastEnds_.assign(1, lastPath_.size());
      break;
    }
    climb_.push_back(y);
    y = yn.Parent;
  }
  const std::size_t keep = nodes_[y].Depth + 1;
  lastChain_.resize(keep);
  lastEnds_.resize(keep);
  lastPath_.resize(lastEnds_.back());
  for (std::size_t k = climb_.size(); k-- > 0;) {
    appendJoined(lastPath_, nameOf(climb_[k]), style_);
    lastChain_.push_back(climb_[k]);
    lastEnds_.push_back(lastPath_.size());
  }
  out.assign(lastPath_);
}

void FolderMap::relativePath(std::uint32_t ancestor, std::uint32_t at, std::string& out) const {
  climb_.clear();
  for (std::uint32_t y = at; y != ancestor && y != kNoParent; y = nodes_[y].Parent) climb_.push_back(y);
  out.clear();
  for (std::size_t k = climb_.size(); k-- > 0;) {
    out.append(nameOf(climb_[k]));
    if (k > 0) out.push_back(separatorOf(style_));
  }
}

std::uint32_t FolderMap::find(std::string_view path) const {
  std::string p;
  for (std::size_t at = 0; at < nodes_.size(); ++at) {
    pathOf(static_cast<std::uint32_t>(at), p);
    if (p == path) return static_cast<std::uint32_t>(at);
  }
  return kNoParent;
}

std::vector<FolderSize> FolderMap::release() {
  std::vector<FolderSize> out;
  out.reserve(nodes_.size());
  // Each path is its parent's plus one name. Nodes are dropped as they are
  // turned into records, so the new path strings reuse their memory.
  while (!nodes_.empty()) {
    Node& n = nodes_.front();
    std::string path;
    if (n.Parent == kNoParent) {
      path = std::move(tops_[n.NameOff].AsGiven);
    } else {
      const std::string_view name(blocks_[n.NameOff / kBlockBytes].get() + n.NameOff % kBlockBytes, n.NameLen);
      // The parent is out already; a top's children join to its base.
      const auto top = std::find_if(tops_.begin(), tops_.end(), [&](const Top& t) { return t.At == n.Parent; });
      const std::string& base = top != tops_.end() ? top->Base : out[n.Parent].Path;
      // Exactly the size needed: a string grown by appending would keep
      // up to twice that.
      path.reserve(base.size() + 1 + name.size());
      path.assign(base);
      appendJoined(path, name, style_);
    }
    out.push_back(FolderSize{std::move(path), n.Size, n.Skipped, std::move(n.FileTypes)});
    nodes_.pop_front();
  }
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
  // Sorting small keys and then moving each record once costs far less
  // memory than a stable sort of the records themselves.
  // 12 bytes a key: the size in two halves leaves no padding.
  struct Key {
    std::uint32_t High, Low, At;
    std::int64_t size() const { return static_cast<std::int64_t>((std::uint64_t{High} << 32) | Low); }
  };
  std::vector<Key> keys(out.size());
  for (std::size_t i = 0; i < out.size(); ++i) {
    const auto u = static_cast<std::uint64_t>(out[i].Size);
    keys[i] = Key{static_cast<std::uint32_t>(u >> 32), static_cast<std::uint32_t>(u), static_cast<std::uint32_t>(i)};
  }
  std::sort(keys.begin(), keys.end(), [](const Key& a, const Key& b) {
    const std::int64_t sa = a.size(), sb = b.size();
    return sa != sb ? sa > sb : a.At < b.At;
  });
  // Position i takes the record from keys[i].At; follow each cycle once.
  constexpr std::uint32_t kDone = 0xFFFFFFFFu;
  for (std::size_t i = 0; i < out.size(); ++i) {
    if (keys[i].At == kDone || keys[i].At == i) continue;
    FolderSize held = std::move(out[i]);
    std::size_t j = i;
    for (;;) {
      const std::size_t from = keys[j].At;
      keys[j].At = kDone;
      if (from == i) {
        out[j] = std::move(held);
        break;
      }
      out[j] = std::move(out[from]);
      j = from;
    }
  }
  return out;
}

}  // namespace heftscan
