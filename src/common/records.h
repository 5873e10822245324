#pragma once
// The records that travel between the walk, the report and the history.

#include <array>
#include <bit>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>

#include "common/path_text.h"

namespace heftscan {

// A sum of sizes that stops at the largest 64-bit value instead of wrapping:
// a few sparse files can hold more bytes than a signed 64-bit total. Sizes
// come from the system's file lengths, which are never negative; should one
// be (a fake file system may give anything), the sum stops at the smallest
// value instead. One add and a branch on its overflow flag.
constexpr std::int64_t saturatingAdd(std::int64_t a, std::int64_t b) {
  using Limits = std::numeric_limits<std::int64_t>;
  std::int64_t sum = 0;
  if (__builtin_add_overflow(a, b, &sum)) return b < 0 ? Limits::min() : Limits::max();
  return sum;
}

// Categories are small ids 0..kCategoryCount-1; categories/ gives them names.
using CategoryId = std::uint8_t;
inline constexpr int kCategoryCount = 18;

// Per-category byte totals of one directory, accumulated while it is listed.
// A category is present once a file of it was seen, even with 0 bytes.
struct CategoryAccumulator {
  std::array<std::int64_t, kCategoryCount> Totals{};
  std::uint32_t Present = 0;

  void add(CategoryId id, std::int64_t bytes) {
    Totals[id] = saturatingAdd(Totals[id], bytes);
    Present |= 1u << id;
  }
};

// The compact, stored form: one pointer, null when no category is present
// (most directories of a big tree), else to a block holding the presence
// mask followed by one total per present category, in id order.
// Against a copy of the whole accumulator: peak RSS on wide 1.32x (bench/LEDGER.md).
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
    const int n = std::popcount(acc.Present);
    if (n == 0) {
      block_.reset();
      return;
    }
    block_ = std::make_unique<std::int64_t[]>(static_cast<std::size_t>(n) + 1);
    block_[0] = static_cast<std::int64_t>(acc.Present);
    std::size_t k = 1;
    for (int id = 0; id < kCategoryCount; ++id)
      if (acc.Present & (1u << id)) block_[k++] = acc.Totals[static_cast<std::size_t>(id)];
  }

  std::size_t size() const { return static_cast<std::size_t>(std::popcount(mask())); }
  // Calls f(id, total) for every present category in id order.
  template <class F>
  void forEach(F&& f) const {
    const std::uint32_t present = mask();
    std::size_t k = 1;
    for (int id = 0; id < kCategoryCount; ++id)
      if (present & (1u << id)) f(static_cast<CategoryId>(id), block_[k++]);
  }

 private:
  std::uint32_t mask() const { return block_ ? static_cast<std::uint32_t>(block_[0]) : 0u; }

  void copyFrom(const CategoryTotals& o) {
    if (!o.block_) {
      block_.reset();
      return;
    }
    const std::size_t n = o.size() + 1;
    block_ = std::make_unique<std::int64_t[]>(n);
    for (std::size_t i = 0; i < n; ++i) block_[i] = o.block_[i];
  }

  std::unique_ptr<std::int64_t[]> block_;
};

// One directory: its own files' total, not its subdirectories'.
struct FolderSize {
  PathText Path;
  std::int64_t Size = 0;
  bool Skipped = false;  // excluded, unreadable, or given up at the time limit
  // False: this run did not read the directory whole (excluded, queued but
  // never taken after a stop, unlistable, or given up at the time limit),
  // so Size is not a measurement. Kept in Skipped's padding, where it costs
  // no byte.
  bool Measured = true;
  CategoryTotals FileTypes;
};
static_assert(sizeof(FolderSize) ==
                  sizeof(PathText) + 2 * sizeof(std::int64_t) + sizeof(CategoryTotals),
              "the flags fit in the padding after Skipped");

// One progress message from the walk to the progress line.
struct progressUpdate {
  std::string CurrentDir;
  std::int64_t NumDirs = 0;
  std::int64_t BytesTotal = 0;
};

}  // namespace heftscan
