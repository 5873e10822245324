#pragma once
// A path as the records keep it: one pointer to a block holding the length
// and the bytes, a quarter of a std::string.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <ostream>
#include <string>
#include <string_view>

namespace heftscan {

// Against std::string: peak RSS on million 1.055x (bench/LEDGER.md).
class PathText {
 public:
  class Arena;

  PathText() = default;
  PathText(std::string_view s) { assign(s); }  // NOLINT: stands in for a string
  PathText(const std::string& s) : PathText(std::string_view(s)) {}  // NOLINT
  PathText(const char* s) : PathText(std::string_view(s)) {}  // NOLINT
  // `head`, then `sep` unless it is 0, then `tail`, made in one step.
  static PathText joined(std::string_view head, char sep, std::string_view tail) {
    PathText p;
    const std::size_t n = head.size() + (sep != 0) + tail.size();
    if (n == 0) return p;
    p.block_ = new char[kHeader + n];
    writeHeader(p.block_, n);
    fill(p.block_ + kHeader, head, sep, tail);
    return p;
  }
  PathText(const PathText& o) : PathText(o.view()) {}
  PathText& operator=(const PathText& o) {
    if (this != &o) assign(o.view());
    return *this;
  }
  PathText(PathText&& o) noexcept : block_(o.block_) { o.block_ = nullptr; }
  PathText& operator=(PathText&& o) noexcept {
    if (this != &o) {
      drop();
      block_ = o.block_;
      o.block_ = nullptr;
    }
    return *this;
  }
  ~PathText() { drop(); }

  std::size_t size() const {
    if (block_ == nullptr) return 0;
    const std::uint64_t h = header();
    return static_cast<std::size_t>((h & kShared) != 0 ? h & kSharedLength : h);
  }
  bool empty() const { return block_ == nullptr; }
  const char* data() const { return block_ != nullptr ? block_ + kHeader : ""; }
  std::string_view view() const { return {data(), size()}; }
  operator std::string_view() const { return view(); }  // NOLINT
  operator std::string() const { return std::string(view()); }  // NOLINT

  friend bool operator==(const PathText& a, const PathText& b) { return a.view() == b.view(); }
  friend bool operator==(const PathText& a, std::string_view b) { return a.view() == b; }
  friend bool operator==(const PathText& a, const std::string& b) { return a.view() == b; }
  friend bool operator==(const PathText& a, const char* b) { return a.view() == b; }
  friend std::ostream& operator<<(std::ostream& os, const PathText& p) { return os << p.view(); }

 private:
  // A block starts with its header: the length, or for a block inside an
  // arena's chunk the top bit, the distance back to the chunk's start (in
  // 8-byte steps) and the length.
  static constexpr std::size_t kHeader = sizeof(std::uint64_t);
  static constexpr std::uint64_t kShared = std::uint64_t{1} << 63;
  static constexpr std::uint64_t kSharedLength = 0xFFFFFFFFu;

  std::uint64_t header() const {
    std::uint64_t h;
    std::memcpy(&h, block_, sizeof h);
    return h;
  }
  static void writeHeader(char* block, std::uint64_t h) { std::memcpy(block, &h, sizeof h); }
  static void fill(char* at, std::string_view head, char sep, std::string_view tail) {
    if (!head.empty()) std::memcpy(at, head.data(), head.size());
    at += head.size();
    if (sep != 0) *at++ = sep;
    if (!tail.empty()) std::memcpy(at, tail.data(), tail.size());
  }
  void assign(std::string_view s) {
    drop();
    if (s.empty()) return;
    block_ = new char[kHeader + s.size()];
    writeHeader(block_, s.size());
    std::memcpy(block_ + kHeader, s.data(), s.size());
  }
  void drop() noexcept;

  char* block_ = nullptr;  // null for ""
};

// Makes many paths at once (every record of a walk) packed into shared
// chunks, instead of one allocation each: a chunk is freed with the last
// path in it, whichever object and thread that is. Paths copied from these
// are ordinary ones.
// Against one allocation per path: peak RSS on million 1.060x (bench/LEDGER.md).
class PathText::Arena {
 public:
  // A chunk's bytes: small, so that a chunk can be made from memory the
  // allocator has free.
  static constexpr std::size_t kChunkBytes = std::size_t{32} << 10;

  Arena() = default;
  Arena(const Arena&) = delete;
  Arena& operator=(const Arena&) = delete;
  ~Arena() { leaveChunk(); }

  // As PathText::joined.
  PathText joined(std::string_view head, char sep, std::string_view tail) {
    const std::size_t n = head.size() + (sep != 0) + tail.size();
    const std::size_t need = kHeader + ((n + 7) & ~std::size_t{7});
    // A path too long for a chunk gets a block of its own.
    if (n == 0 || need > kChunkBytes / 4) return PathText::joined(head, sep, tail);
    if (chunk_ == nullptr || kChunkBytes - used_ < need) newChunk();
    PathText p;
    p.block_ = chunk_ + used_;
    writeHeader(p.block_, kShared | (std::uint64_t{used_ / 8} << 32) | n);
    fill(p.block_ + kHeader, head, sep, tail);
    used_ += need;
    refs(chunk_).fetch_add(1, std::memory_order_relaxed);
    return p;
  }

 private:
  friend class PathText;
  // The chunk's first eight bytes count the paths in it, plus one while the
  // arena still fills it.
  using Count = std::atomic<std::uint64_t>;
  static Count& refs(char* chunk) { return *reinterpret_cast<Count*>(chunk); }
  static void unref(char* chunk) noexcept {
    if (refs(chunk).fetch_sub(1, std::memory_order_acq_rel) == 1) {
      refs(chunk).~Count();
      ::operator delete(chunk);
    }
  }
  void newChunk() {
    leaveChunk();
    chunk_ = static_cast<char*>(::operator new(kChunkBytes));
    new (chunk_) Count(1);
    used_ = sizeof(Count);
  }
  void leaveChunk() noexcept {
    if (chunk_ != nullptr) unref(chunk_);
    chunk_ = nullptr;
  }

  char* chunk_ = nullptr;
  std::size_t used_ = 0;
};

inline void PathText::drop() noexcept {
  if (block_ == nullptr) return;
  const std::uint64_t h = header();
  if ((h & kShared) != 0) {
    Arena::unref(block_ - ((h & ~kShared) >> 32) * 8);
  } else {
    delete[] block_;
  }
  block_ = nullptr;
}

}  // namespace heftscan
