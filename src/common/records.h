#pragma once
// The records that travel between the walk, the report and the history.

#include <array>
#include <bit>
#include <cstdint>
#include <memory>
#include <string>

namespace heftscan {

// Categories are small ids 0..kCategoryCount-1; categories/ gives them names.
using CategoryId = std::uint8_t;
inline constexpr int kCategoryCount = 18;

// Per-category byte totals of one directory, accumulated while it is listed.
// A category is present once a file of it was seen, even with 0 bytes.
struct CategoryAccumulator {
  std::array<std::int64_t, kCategoryCount> Totals{};
  std::uint32_t Present = 0;

  void add(CategoryId id, std::int64_t bytes) {
    Totals[id] += bytes;
    Present |= 1u << id;
  }
};

// The compact, stored form: a presence mask and one total per present
// category. Most directories hold few categories, and many hold none, which
// costs no allocation at all.
class CategoryTotals {
 public:
  CategoryTotals() = default;
  explicit CategoryTotals(const CategoryAccumulator& acc) { assign(acc); }
  CategoryTotals(const CategoryTotals& o) { copyFrom(o); }
  CategoryTotals& operator=(const CategoryTotals& o) {
    if (this != &o) copyFrom(o);
    return *this;
  }
  CategoryTotals(CategoryTotals&&) noexcept = default;
  CategoryTotals& operator=(CategoryTotals&&) noexcept = default;
  ~CategoryTotals() = default;

  void assign(const CategoryAccumulator& acc) {
    present_ = acc.Present;
    int n = std::popcount(present_);
    values_ = n ? std::make_unique<std::int64_t[]>(static_cast<std::size_t>(n)) : nullptr;
    int k = 0;
    for (int id = 0; id < kCategoryCount; ++id)
      if (present_ & (1u << id)) values_[static_cast<std::size_t>(k++)] = acc.Totals[static_cast<std::size_t>(id)];
  }

  bool empty() const { return present_ == 0; }
  bool has(CategoryId id) const { return (present_ >> id) & 1u; }
  std::size_t size() const { return static_cast<std::size_t>(std::popcount(present_)); }
  // The total of `id`, 0 when it is not present.
  std::int64_t get(CategoryId id) const {
    if (!has(id)) return 0;
    return values_[static_cast<std::size_t>(std::popcount(present_ & ((1u << id) - 1u)))];
  }
  // Calls f(id, total) for every present category in id order.
  template <class F>
  void forEach(F&& f) const {
    int k = 0;
    for (int id = 0; id < kCategoryCount; ++id)
      if (present_ & (1u << id)) f(static_cast<CategoryId>(id), values_[static_cast<std::size_t>(k++)]);
  }

 private:
  void copyFrom(const CategoryTotals& o) {
    present_ = o.present_;
    std::size_t n = o.size();
    values_ = n ? std::make_unique<std::int64_t[]>(n) : nullptr;
    for (std::size_t i = 0; i < n; ++i) values_[i] = o.values_[i];
  }

  std::uint32_t present_ = 0;
  std::unique_ptr<std::int64_t[]> values_;
};

// One directory: its own files' total, not its subdirectories'.
struct FolderSize {
  std::string Path;
  std::int64_t Size = 0;
  bool Skipped = false;  // excluded, unreadable, or given up at the time limit
  CategoryTotals FileTypes;
};

// One progress message from the walk to the progress line.
struct progressUpdate {
  std::string CurrentDir;
  std::int64_t NumDirs = 0;
  std::int64_t BytesTotal = 0;
};

}  // namespace heftscan
