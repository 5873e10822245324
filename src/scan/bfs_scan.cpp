#include "scan/bfs_scan.h"

#include <algorithm>
#include <utility>

namespace heftscan {

namespace {

// FNV-1a, which can go on from the hash of a parent's path.
constexpr std::uint32_t kHashSeed = 2166136261u;

std::uint32_t hashMore(std::uint32_t h, std::string_view s) {
  for (char c : s) h = (h ^ static_cast<unsigned char>(c)) * 16777619u;
  return h;
}

// Table positions from all bits of the hash, not only its low ones.
std::size_t spread(std::uint32_t h) {
  h ^= h >> 16;
  h *= 0x7feb352du;
  h ^= h >> 15;
  return h;
}

// The same text joinClean(base, name) makes, appended to `out` = base.
void appendJoined(std::string& out, std::string_view name) {
  if (out == ".") {
    out.assign(name);
    return;
  }
  if (out.back() != '/') out.push_back('/');
  out.append(name);
}

}  // namespace

std::string_view FolderMap::baseOf(std::size_t at, std::string_view path) {
  if (at != 0) return path;
  if (!rootBaseSet_) {
    rootBase_ = cleanPath(path);
    rootBaseSet_ = true;
  }
  return rootBase_;
}

void FolderMap::pathOf(std::size_t at, std::string& out) const {
  const std::uint32_t parent = nodes_[at].Parent;
  if (parent == kNoParent) {
    out.assign(nameOf(nodes_[at]));
    return;
  }
  // Siblings leave the queue one after another: their parent's path is
  // built once for all of them.
  if (parent != cachedParent_) {
    fullPath(parent, cachedBase_);
    if (parent == 0) cachedBase_ = rootBase_;
    cachedParent_ = parent;
  }
  const std::string_view name = nameOf(nodes_[at]);
  out.clear();
  out.reserve(cachedBase_.size() + 1 + name.size());
  out.assign(cachedBase_);
  appendJoined(out, name);
}

void FolderMap::fullPath(std::size_t at, std::string& out) const {
  // Up to the record that holds a full path, then back down, joining names.
  chain_.clear();
  std::size_t top = at;
  std::size_t length = 0;
  while (nodes_[top].Parent != kNoParent) {
    chain_.push_back(static_cast<std::uint32_t>(top));
    length += 1 + nodes_[top].NameLen;
    top = nodes_[top].Parent;
  }
  const Node& t = nodes_[top];
  const std::string_view base =
      !chain_.empty() && top == 0 ? std::string_view(rootBase_) : nameOf(t);
  out.clear();
  out.reserve(base.size() + length);
  out.assign(base);
  for (std::size_t k = chain_.size(); k-- > 0;) appendJoined(out, nameOf(nodes_[chain_[k]]));
}

std::size_t FolderMap::find(std::string_view path, std::uint32_t hash) const {
  if (slots_.empty()) return kNoParent;
  const std::size_t mask = slots_.size() - 1;
  for (std::size_t i = spread(hash) & mask;; i = (i + 1) & mask) {
    const std::uint32_t s = slots_[i];
    if (s == 0) return kNoParent;
    const std::size_t at = s - 1;
    if (nodes_[at].Hash != hash) continue;
    fullPath(at, scratch_);
    if (scratch_ == path) return at;
  }
}

void FolderMap::grow() {
  const std::size_t n = slots_.empty() ? 1024 : slots_.size() * 2;
  std::vector<std::uint32_t> next(n, 0);
  const std::size_t mask = n - 1;
  for (std::size_t at = 0; at < nodes_.size(); ++at) {
    std::size_t i = spread(nodes_[at].Hash) & mask;
    while (next[i] != 0) i = (i + 1) & mask;
    next[i] = static_cast<std::uint32_t>(at + 1);
  }
  slots_ = std::move(next);
}

std::size_t FolderMap::add(std::string_view name, std::uint32_t parent, std::uint32_t hash) {
  // Kept under 70% full so that probes stay short.
  if ((nodes_.size() + 1) * 10 > slots_.size() * 7) grow();
  const std::size_t at = nodes_.size();
  nodes_.push_back(Node{names_.size(), static_cast<std::uint32_t>(name.size()), parent, 0, {}, hash, false});
  names_.append(name);
  const std::size_t mask = slots_.size() - 1;
  std::size_t i = spread(hash) & mask;
  while (slots_[i] != 0) i = (i + 1) & mask;
  slots_[i] = static_cast<std::uint32_t>(at + 1);
  return at;
}

std::size_t FolderMap::ensure(std::string_view path) {
  const std::uint32_t hash = hashMore(kHashSeed, path);
  if (std::size_t at = find(path, hash); at != kNoParent) return at;
  return add(path, kNoParent, hash);
}

std::size_t FolderMap::ensureChild(std::size_t parent, std::string_view parentPath, std::string_view name) {
  const std::string_view base = baseOf(parent, parentPath);
  // The hash of "base/" once per listed directory, not once per child.
  if (parent != hashedParent_) {
    std::uint32_t h = kHashSeed;
    if (base != ".") {
      h = hashMore(h, base);
      if (base.back() != '/') h = hashMore(h, "/");
    }
    hashedBase_ = h;
    hashedParent_ = parent;
  }
  const std::uint32_t hash = hashMore(hashedBase_, name);
  if (!slots_.empty()) {
    // Only a file system that lists a name twice, or a directory twice,
    // gets here with an existing path; compare texts only on equal hashes.
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t i = spread(hash) & mask; slots_[i] != 0; i = (i + 1) & mask) {
      const std::size_t at = slots_[i] - 1;
      if (nodes_[at].Hash != hash) continue;
      std::string joined(base);
      appendJoined(joined, name);
      fullPath(at, scratch_);
      if (scratch_ == joined) return at;
    }
  }
  return add(name, static_cast<std::uint32_t>(parent), hash);
}

std::vector<FolderSize> FolderMap::release() {
  std::vector<std::uint32_t>().swap(slots_);
  std::vector<FolderSize> out;
  out.reserve(nodes_.size());
  // Each path is its parent's plus one name. Nodes are dropped as they are
  // turned into records, so the new path strings reuse their memory.
  while (!nodes_.empty()) {
    Node& n = nodes_.front();
    const std::string_view name = nameOf(n);
    std::string path;
    if (n.Parent == kNoParent) {
      path.assign(name);
    } else {
      const std::string& base = n.Parent == 0 ? rootBase_ : out[n.Parent].Path;
      // Exactly the size needed: a string grown by appending would keep
      // up to twice that.
      path.reserve(base.size() + 1 + name.size());
      path.assign(base);
      appendJoined(path, name);
    }
    out.push_back(FolderSize{std::move(path), n.Size, n.Skipped, std::move(n.FileTypes)});
    nodes_.pop_front();
  }
  std::string().swap(names_);
  return out;
}

std::size_t ensureFolder(FolderMap& m, std::string path) { return m.ensure(path); }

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

std::vector<FolderSize> bfsScan(const StopRequest& ctx, const std::string& root,
                                const std::vector<std::string>& excludes,
                                std::chrono::nanoseconds slowThreshold,
                                BoundedQueue<progressUpdate>& progChan, FileSystem& fs) {
  return bfsScanWithClock<MonotonicClock>(ctx, root, excludes, slowThreshold, progChan, fs);
}

}  // namespace heftscan
