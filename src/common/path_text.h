#pragma once
// A path as the records keep it: one pointer to a block holding the length
// and the bytes, a quarter of a std::string. At a million records that is
// 24 MB less at the walk's peak.

#include <cstdint>
#include <cstring>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>

namespace heftscan {

class PathText {
 public:
  PathText() = default;
  PathText(std::string_view s) { assign(s); }  // NOLINT: stands in for a string
  PathText(const std::string& s) : PathText(std::string_view(s)) {}  // NOLINT
  PathText(const char* s) : PathText(std::string_view(s)) {}  // NOLINT
  // `head`, then `sep` unless it is 0, then `tail`, made in one step.
  static PathText joined(std::string_view head, char sep, std::string_view tail) {
    PathText p;
    const std::size_t n = head.size() + (sep != 0) + tail.size();
    if (n == 0) return p;
    p.block_ = std::make_unique_for_overwrite<char[]>(sizeof n + n);
    char* at = p.block_.get();
    std::memcpy(at, &n, sizeof n);
    at += sizeof n;
    if (!head.empty()) std::memcpy(at, head.data(), head.size());
    at += head.size();
    if (sep != 0) *at++ = sep;
    if (!tail.empty()) std::memcpy(at, tail.data(), tail.size());
    return p;
  }
  PathText(const PathText& o) : PathText(o.view()) {}
  PathText& operator=(const PathText& o) {
    if (this != &o) assign(o.view());
    return *this;
  }
  PathText(PathText&&) noexcept = default;
  PathText& operator=(PathText&&) noexcept = default;
  ~PathText() = default;

  std::size_t size() const {
    if (!block_) return 0;
    std::size_t n;
    std::memcpy(&n, block_.get(), sizeof n);
    return n;
  }
  bool empty() const { return !block_; }
  const char* data() const { return block_ ? block_.get() + sizeof(std::size_t) : ""; }
  std::string_view view() const { return {data(), size()}; }
  operator std::string_view() const { return view(); }  // NOLINT
  operator std::string() const { return std::string(view()); }  // NOLINT

  friend bool operator==(const PathText& a, const PathText& b) { return a.view() == b.view(); }
  friend bool operator==(const PathText& a, std::string_view b) { return a.view() == b; }
  friend bool operator==(const PathText& a, const std::string& b) { return a.view() == b; }
  friend bool operator==(const PathText& a, const char* b) { return a.view() == b; }
  friend std::ostream& operator<<(std::ostream& os, const PathText& p) { return os << p.view(); }

 private:
  void assign(std::string_view s) {
    if (s.empty()) {
      block_.reset();
      return;
    }
    const std::size_t n = s.size();
    block_ = std::make_unique_for_overwrite<char[]>(sizeof n + n);
    std::memcpy(block_.get(), &n, sizeof n);
    std::memcpy(block_.get() + sizeof n, s.data(), n);
  }

  std::unique_ptr<char[]> block_;  // null for ""
};

}  // namespace heftscan
