#pragma once
// The final report: a header, then for each of the `top` largest directories
// a row with size text, path, skipped note and change since the last run, and
// a row with its category shares. The rows go through a ColumnWriter so the
// second column lines up; the whole report leaves in one flush.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/previous_sizes.h"
#include "common/records.h"
#include "platform/console.h"

namespace heftscan {

// Writes the report for `list` (sorted largest first) to `out`, flushing once
// at the end. A `top` of 0 or less gives the header alone; a `top` past the
// list's end gives every record. A record that is not Measured gets no
// change text.
void printReport(OutputSink& out, const std::vector<FolderSize>& list, std::int32_t top,
                 const std::string& root, const PreviousSizes& prevData);

// The category shares of one directory: "No files" for a size of 0, else
// each category with a total above 0, largest first (equal totals in
// category order), as a green percentage of `totalSize` and the coloured
// name, joined by ", ". Empty when no category has a positive total. A
// negative `totalSize` or one below a total just gives odd percentages. A
// `totalSize` at the largest 64-bit value is taken as a saturated sum: the
// shares are then of the categories' own sum, so none passes 100 %.
std::string formatFileTypeRatios(const CategoryTotals& fileTypes, std::int64_t totalSize);

// The colour code of a category; kReset for "Other" and any id past the last.
std::string_view getColorForCategory(CategoryId cat);

// The change text " (+1.00 MB, +100.00%)" of a directory now `size` bytes
// that had `oldSize` before. Empty when `oldSize` is 0 or less, or when the
// size did not change. Exact for any pair of 64-bit values: the difference
// is taken without overflow and rounded once to double.
std::string formatChange(std::int64_t size, std::int64_t oldSize);

}  // namespace heftscan
