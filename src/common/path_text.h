#pragma once
// A path as the records keep it: one pointer to a block holding the length
// and the bytes, a quarter of a std::string. At a million records that is
// 24 MB less at the walk's peak.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <ostream>
#include <string>
#include <string_view>

namespace heftscan {

class PathText {
 public:
  PathText() = default;
  PathText(std::string_view s) : PathText(joined(s, 0, {})) {}  // NOLINT: stands in for a string
  PathText(const std::string& s) : PathText(std::string_view(s)) {}  // NOLINT
  PathText(const char* s) : PathText(std::string_view(s)) {}  // NOLINT
  // `head`, then `sep` unless it is 0, then `tail`, made in one step.
  static PathText joined(std::string_view head, char sep, std::string_view tail) {
    PathText p;
    const std::size_t n = head.size() + (sep != 0) + tail.size();
    if (n == 0) return p;
    p.block_ = new char[kHeader + n];
    std::memcpy(p.block_, &n, kHeader);
    char* at = p.block_ + kHeader;
    if (!head.empty()) std::memcpy(at, head.data(), head.size());
    at += head.size();
    if (sep != 0) *at++ = sep;
    if (!tail.empty()) std::memcpy(at, tail.data(), tail.size());
    return p;
  }
  PathText(const PathText& o) : PathText(o.view()) {}
  PathText& operator=(const PathText& o) {
    if (this != &o) *this = PathText(o.view());
    return *this;
  }
  PathText(PathText&& o) noexcept : block_(o.block_) { o.block_ = nullptr; }
  PathText& operator=(PathText&& o) noexcept {
    if (this != &o) {
      delete[] block_;
      block_ = o.block_;
      o.block_ = nullptr;
    }
    return *this;
  }
  ~PathText() { delete[] block_; }

  std::size_t size() const {
    std::size_t n = 0;
    if (block_ != nullptr) std::memcpy(&n, block_, kHeader);
    return n;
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
  // A block starts with the length.
  static constexpr std::size_t kHeader = sizeof(std::size_t);

  char* block_ = nullptr;  // null for ""
};

}  // namespace heftscan
