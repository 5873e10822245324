#pragma once
// The previous run's sizes by directory path, as loaded from the history.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace heftscan {

class PrevData {
 public:
  // A later set for the same path replaces the earlier size.
  void set(std::string_view path, std::int64_t size) { map_[std::string(path)] = size; }
  std::optional<std::int64_t> find(std::string_view path) const {
    auto it = map_.find(path);
    if (it == map_.end()) return std::nullopt;
    return it->second;
  }
  std::size_t size() const { return map_.size(); }
  bool empty() const { return map_.empty(); }

 private:
  struct Hash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };
  std::unordered_map<std::string, std::int64_t, Hash, std::equal_to<>> map_;
};

}  // namespace heftscan
