#include "scan/folder_map.h"

#include <algorithm>
#include <memory>
#include <utility>

#include "common/path.h"

namespace heftscan {

std::uint32_t FolderMap::addTop(std::string_view path) {
  const std::uint32_t at =
      nodes_.push(Node{{}, kNoParent, 0, 0, {}, 0, false, false, static_cast<std::uint32_t>(tops_.size())});
  tops_.push_back(Top{std::string(path), cleanPath(path, style_)});
  return at;
}

std::uint32_t FolderMap::addChild(std::uint32_t parent, std::string_view name) {
  const Node& p = nodes_[parent];
  return nodes_.push(Node{names_.add(name), parent, p.Depth + 1, 0, {}, static_cast<std::uint16_t>(name.size()),
                          false, false, p.Top});
}

std::string_view FolderMap::pathOf(std::uint32_t at) const {
  const Node& n = nodes_[at];
  if (n.Parent == kNoParent) return tops_[n.Top].AsGiven;
  return last_.rebuild(
      at, climb_, [this](std::uint32_t y) { return nodes_[y].Parent; },
      [this](std::uint32_t y) { return std::size_t{nodes_[y].Depth}; },
      [this](std::string& text, std::uint32_t y) {
        const Node& yn = nodes_[y];
        if (yn.Parent != kNoParent) return appendJoined(text, names_.at(yn.Name, yn.NameLen), style_);
        // What the top's children start with: a base of "." is not written.
        const std::string& base = tops_[yn.Top].Base;
        text.assign(base == "." ? std::string_view() : std::string_view(base));
      });
}

std::string_view FolderMap::pathBelowTop(std::uint32_t at) const {
  if (nodes_[at].Parent == kNoParent) return {};
  const std::string_view p = pathOf(at);
  std::size_t from = last_.Ends[0];
  while (from < p.size() && isSeparator(p[from], style_)) ++from;
  return p.substr(from);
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
  for (std::size_t at = 0; at < nodes_.size(); ++at) {
    if (pathOf(static_cast<std::uint32_t>(at)) == path) return static_cast<std::uint32_t>(at);
  }
  return kNoParent;
}

std::vector<FolderSize> FolderMap::release() {
  std::vector<FolderSize> out;
  out.reserve(nodes_.size());
  // Each path is its parent's plus one name, packed with the others. A
  // chunk of nodes goes once all of its records are made, so memory goes
  // back as the paths take more.
  PathText::Arena arena;
  for (std::uint32_t at = 0; at < nodes_.size(); ++at) {
    Node& n = nodes_[at];
    PathText path;
    if (n.Parent == kNoParent) {
      path = PathText(tops_[n.Top].AsGiven);
    } else {
      // The parent is out already; a top's children join to its base.
      const JoinParts parts =
          joinParts(n.Depth == 1 ? std::string_view(tops_[n.Top].Base) : out[n.Parent].Path.view(), style_);
      path = arena.joined(parts.Head, parts.Sep, names_.at(n.Name, n.NameLen));
    }
    out.push_back(FolderSize{std::move(path), n.Size, n.Skipped, n.Measured, std::move(n.FileTypes)});
    nodes_.releaseThrough(at);
  }
  nodes_.clear();
  names_.clear();
  std::vector<Top>().swap(tops_);
  last_.keep(0);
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
  // Against that stable sort: peak RSS on million 1.088x (bench/LEDGER.md).
  // 12 bytes a key, the size in two halves, which leaves no padding.
  // Against a 16-byte key: peak RSS on wide 1.023x (bench/LEDGER.md).
  struct Key {
    std::uint32_t High, Low, At;
    std::int64_t size() const { return static_cast<std::int64_t>((std::uint64_t{High} << 32) | Low); }
  };
  std::size_t sized = 0;
  for (const FolderSize& f : out) sized += f.Size != 0;
  std::vector<Key> keys;
  keys.reserve(sized);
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
