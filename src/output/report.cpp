#include "output/report.h"

#include <algorithm>
#include <array>
#include <limits>
#include <optional>

#include "categories/categories.h"
#include "common/text.h"
#include "output/colors.h"
#include "output/columns.h"
#include "output/size_text.h"

namespace heftscan {

namespace {

// The size column is at least this wide, before the column's padding.
constexpr std::size_t kSizeWidth = 12;

// Indexed by category id. The fill comes first so that an id not named below still yields kReset
// instead of an empty view.
constexpr std::array<std::string_view, kCategoryCount> kCategoryColors = [] {
  std::array<std::string_view, kCategoryCount> c{};
  c.fill(kReset);
  c[kLog] = c[kBackup] = c[kArchive] = kRed;
  c[kWeb] = c[kImage] = c[kDocument] = c[kDbBackup] = c[kConfiguration] = kYellow;
  c[kCode] = c[kApplication] = c[kPresentation] = kBlue;
  c[kVideo] = c[kDatabase] = c[kSpreadsheet] = kMagenta;
  c[kFont] = c[kAudio] = c[kDiskImage] = kCyan;
  return c;
}();

// The difference a - b, computed modulo 2^64 and then read back as the exact
// mathematical value, which fits in 65 bits, so that the one rounding is the
// conversion to double.
double exactDifference(std::int64_t a, std::int64_t b) {
  const auto ua = static_cast<std::uint64_t>(a);
  const auto ub = static_cast<std::uint64_t>(b);
  return a >= b ? static_cast<double>(ua - ub) : -static_cast<double>(ub - ua);
}

void appendRow(std::string& row, const FolderSize& r, const PreviousSizes& prevData) {
  row.append(formatSize(r.Size));
  row += '\t';
  row.append(kBold);
  // A name may hold escape sequences. Only the screen sees it cleaned; the
  // history keeps it whole but for bytes that are not valid UTF-8 (U+FFFD).
  row.append(terminalSafe(r.Path));
  row.append(kReset);
  if (r.Skipped) row.append(" (skipped)");
  // A size this run did not measure is no change against the last one.
  if (const std::optional<std::int64_t> old = r.Measured ? prevData.find(r.Path) : std::nullopt)
    row.append(formatChange(r.Size, *old));
  row += '\n';
  row.append("\t -> File types: ");
  row.append(formatFileTypeRatios(r.FileTypes, r.Size));
  row += '\n';
}

}  // namespace

std::string_view getColorForCategory(CategoryId cat) {
  return cat < kCategoryCount ? kCategoryColors[cat] : kReset;
}

std::string formatChange(std::int64_t size, std::int64_t oldSize) {
  if (oldSize <= 0) return {};
  const double diffMB = exactDifference(size, oldSize) * 0x1p-20;
  const double percent = diffMB / (static_cast<double>(oldSize) * 0x1p-20) * 100;
  if (diffMB == 0 && percent == 0) return {};
  // A negative number brings its own minus from appendFixed2, even when it rounds to -0.00.
  const char* sign = diffMB < 0 ? "" : "+";
  std::string out = " (";
  out += sign;
  appendFixed2(out, diffMB);
  out += " MB, ";
  out += sign;
  appendFixed2(out, percent);
  out += "%)";
  return out;
}

std::string formatFileTypeRatios(const CategoryTotals& fileTypes, std::int64_t totalSize) {
  if (totalSize == 0) return "No files";
  struct Share {
    CategoryId Id;
    std::int64_t Total;
  };
  std::array<Share, kCategoryCount> shares{};
  std::size_t n = 0;
  fileTypes.forEach([&](CategoryId id, std::int64_t total) {
    if (total > 0) shares[n++] = Share{id, total};
  });
  // Stable, so equal totals keep category order and the text is repeatable.
  std::stable_sort(shares.begin(), shares.begin() + static_cast<std::ptrdiff_t>(n),
                   [](const Share& a, const Share& b) { return a.Total > b.Total; });
  // A size that stopped at the largest value no longer is the sum of its
  // categories, some of which may have stopped there too: the shares are
  // then taken of the categories' own sum, which no total can pass.
  long double saturatedSum = 0;
  if (totalSize == std::numeric_limits<std::int64_t>::max())
    for (std::size_t i = 0; i < n; ++i) saturatedSum += static_cast<long double>(shares[i].Total);
  std::string out;
  for (std::size_t i = 0; i < n; ++i) {
    if (i > 0) out += ", ";
    out.append(kGreen);
    appendFixed2(out, saturatedSum > 0
                          ? static_cast<double>(static_cast<long double>(shares[i].Total) / saturatedSum * 100)
                          : static_cast<double>(shares[i].Total) / static_cast<double>(totalSize) * 100);
    out += '%';
    out.append(kReset);
    out += ' ';
    out.append(getColorForCategory(shares[i].Id));
    out.append(categoryName(shares[i].Id));
    out.append(kReset);
  }
  return out;
}

void printReport(OutputSink& out, const std::vector<FolderSize>& list, std::int32_t top,
                 const std::string& root, const PreviousSizes& prevData) {
  out.write("Top " + std::to_string(top) + " largest directories in '" + terminalSafe(root) +
            "':\n");
  ColumnWriter columns(out, kSizeWidth);
  const std::size_t rows = top <= 0 ? 0 : std::min(list.size(), static_cast<std::size_t>(top));
  std::string row;
  for (std::size_t i = 0; i < rows; ++i) {
    row.clear();
    appendRow(row, list[i], prevData);
    columns.write(row);
  }
  columns.flush();
}

}  // namespace heftscan
