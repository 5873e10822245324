/*
 * Pins down the exact text of the directory report, escape sequences included: the colour of a
 * category, the change against an earlier size, the file type shares, and the whole output of
 * printReport. Most tests walk a table of inputs and wanted strings under a SCOPED_TRACE, so a
 * failure names its row. The report tests build their input with record() and totals(), answer
 * earlier sizes from a MapSizes and collect the text in a sink. sampleList(), samplePrev() and
 * kSampleRows form one fixture matched by position: row i is list element i rendered with those
 * earlier sizes, so change them together.
 */
#include "output/report.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "categories/categories.h"
#include "output/colors.h"
#include "support/category_colors.h"
#include "support/string_sink.h"

namespace heftscan {
namespace {

constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();

// Goes through a CategoryAccumulator rather than filling the totals directly, so a category listed
// twice is accumulated as it would be for two files.
CategoryTotals totals(std::initializer_list<std::pair<CategoryId, std::int64_t>> items) {
  CategoryAccumulator acc;
  for (const auto& [id, bytes] : items) acc.add(id, bytes);
  return CategoryTotals(acc);
}

// Measured keeps its default, with which a change against an earlier size is shown. A test that
// wants it held back sets the field to false itself.
FolderSize record(std::string path, std::int64_t size, CategoryTotals types = {},
                  bool skipped = false) {
  FolderSize r;
  r.Path = std::move(path);
  r.Size = size;
  r.Skipped = skipped;
  r.FileTypes = std::move(types);
  return r;
}

// The percentage is green whatever the category; only the name takes the category's colour. For
// Other that colour is kReset, so its name stands between two resets.
std::string share(const std::string& pct, std::string_view color, std::string_view name) {
  return std::string(kGreen) + pct + std::string(kReset) + " " + std::string(color) +
         std::string(name) + std::string(kReset);
}

// The name must match exactly: "code" and "Code " fall back to kReset, and "DB-Backup" is yellow
// although "Backup" is red.
TEST(GetColorForCategory, EveryCategoryAndUnknownNames) {
  struct Case {
    std::string_view cat;
    std::string_view want;
  } cases[] = {
      {"Log", kRed},           {"Backup", kRed},
      {"Archive", kRed},       {"Web", kYellow},
      {"Image", kYellow},      {"Document", kYellow},
      {"DB-Backup", kYellow},  {"Configuration", kYellow},
      {"Code", kBlue},         {"Application", kBlue},
      {"Presentation", kBlue}, {"Video", kMagenta},
      {"Database", kMagenta},  {"Spreadsheet", kMagenta},
      {"Font", kCyan},         {"Audio", kCyan},
      {"Disk Image", kCyan},   {"Other", kReset},
      {"", kReset},            {"code", kReset},
      {"Code ", kReset},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.cat);
    EXPECT_EQ(testing::getColorForCategory(c.cat), c.want);
  }
  // The count used as an id stands for a value outside the categories, which must get the fallback
  // colour just as an unknown name does.
  EXPECT_EQ(getColorForCategory(static_cast<CategoryId>(kCategoryCount)), kReset);
}

// The change is (size - old) in MB and as a percentage of old: 524288 from 1048576 is -524288
// bytes, hence -0.50 MB and -50.00%. The unit stays MB however small the change, so 3072 from 1024
// shows +0.00 MB beside +200.00%, and the sign survives rounding to zero. Equal sizes, or an old
// size of zero or less, give an empty string.
TEST(FormatChange, SignPercentAndOverflowFreeDifference) {
  struct Case {
    std::int64_t size;
    std::int64_t old;
    std::string want;
  } cases[] = {
      {2097152, 1048576, " (+1.00 MB, +100.00%)"},
      {524288, 1048576, " (-0.50 MB, -50.00%)"},
      {1048577, 1048576, " (+0.00 MB, +0.00%)"},  // one byte more
      {1048575, 1048576, " (-0.00 MB, -0.00%)"},  // one byte less
      {0, 1048576, " (-1.00 MB, -100.00%)"},
      {3072, 1024, " (+0.00 MB, +200.00%)"},
      {1048576, 1048576, ""},                      // unchanged
      {1048576, 0, ""},                            // no usable old size
      {1048576, -5, ""},
      {0, 0, ""},
      {kMax, kMax, ""},
      {kMax, kMax - 1, " (+0.00 MB, +0.00%)"},
      {kMax, 1, " (+8796093022208.00 MB, +922337203685477580800.00%)"},
      // The difference needs 65 bits; it must not wrap around.
      {kMin, kMax, " (-17592186044416.00 MB, -200.00%)"},
      {-1048576, kMax, " (-8796093022209.00 MB, -100.00%)"},
  };
  for (const auto& c : cases) {
    // Several rows want the same empty text, so the trace carries both inputs to tell them apart.
    SCOPED_TRACE(std::to_string(c.size) + " from " + std::to_string(c.old));
    EXPECT_EQ(formatChange(c.size, c.old), c.want);
  }
}

// A share is the category's total over the given size, largest first. Size 0 gives "No files"
// whatever the totals say, while a nonzero size without a positive total gives an empty string.
// Code precedes Log in the tie although Log was added first, so the order comes from the
// categories and not from insertion. A negative or too small size is divided by as it is: 30 bytes
// in a size of 10 make 300.00%.
TEST(FormatFileTypeRatios, SharesSortedAndColoured) {
  struct Case {
    const char* name;
    CategoryTotals types;
    std::int64_t size;
    // The Document row spells out its escape bytes. The other coloured rows use share(), which
    // would follow a wrong colour constant without noticing.
    std::string want;
  } cases[] = {
      {"empty directory", {}, 0, "No files"},
      {"size 0 wins over totals", totals({{kCode, 10}}), 0, "No files"},
      {"only text files", totals({{kDocument, 4096}}), 4096,
       "\x1b[32m100.00%\x1b[0m \x1b[33mDocument\x1b[0m"},
      {"largest first", totals({{kCode, 25}, {kImage, 75}}), 100,
       share("75.00%", kYellow, "Image") + ", " + share("25.00%", kBlue, "Code")},
      {"ties keep category order", totals({{kLog, 50}, {kCode, 50}}), 100,
       share("50.00%", kBlue, "Code") + ", " + share("50.00%", kRed, "Log")},
      {"zero totals left out", totals({{kOther, 0}, {kVideo, 10}, {kFont, 0}}), 10,
       share("100.00%", kMagenta, "Video")},
      {"other in reset", totals({{kOther, 10}}), 10, share("100.00%", kReset, "Other")},
      {"thirds rounded", totals({{kAudio, 1}, {kSpreadsheet, 2}}), 3,
       share("66.67%", kMagenta, "Spreadsheet") + ", " + share("33.33%", kCyan, "Audio")},
      {"three categories", totals({{kArchive, 1}, {kWeb, 3}, {kDiskImage, 2}}), 6,
       share("50.00%", kYellow, "Web") + ", " + share("33.33%", kCyan, "Disk Image") + ", " +
           share("16.67%", kRed, "Archive")},
      {"no positive total", totals({{kOther, 0}}), 5, ""},
      {"negative size", totals({{kCode, 10}}), -10, share("-100.00%", kBlue, "Code")},
      {"size below total", totals({{kCode, 30}}), 10, share("300.00%", kBlue, "Code")},
      {"extreme ratio", totals({{kCode, kMax}}), 1,
       share("922337203685477580800.00%", kBlue, "Code")},
      {"extreme negative size", totals({{kCode, 1}}), kMin, share("-0.00%", kBlue, "Code")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(formatFileTypeRatios(c.types, c.size), c.want);
  }
}

// Files of one directory as the walk sums them: each category and the size
// stop at the largest value instead of wrapping.
TEST(FormatFileTypeRatios, SharesOfASaturatedSizeStayWithinTheWhole) {
  // Two of these make 2^63, one more than the type holds, so a second file of this size already
  // saturates a sum.
  constexpr std::int64_t kHuge = std::int64_t{1} << 62;
  struct Case {
    const char* name;
    std::vector<std::pair<CategoryId, std::int64_t>> files;
    // With a saturated size the shares are taken of the sum of the totals instead. In the first
    // row Disk Image stops at 2^63 - 1 and Video has 2^62; dividing by the saturated size would
    // show 100% and 50%, while their own sum gives 66.67% and 33.33%. The true 75% is already lost
    // in the accumulator.
    std::string want;
  } cases[] = {
      {"one category saturated", {{kDiskImage, kHuge}, {kDiskImage, kHuge}, {kDiskImage, kHuge}, {kVideo, kHuge}},
       share("66.67%", kCyan, "Disk Image") + ", " + share("33.33%", kMagenta, "Video")},
      {"two categories saturated", {{kVideo, kHuge}, {kVideo, kHuge}, {kDiskImage, kHuge}, {kDiskImage, kHuge}},
       share("50.00%", kCyan, "Disk Image") + ", " + share("50.00%", kMagenta, "Video")},
      {"only the size saturated", {{kCode, kHuge}, {kAudio, kHuge}, {kVideo, kHuge}},
       share("33.33%", kBlue, "Code") + ", " + share("33.33%", kCyan, "Audio") + ", " +
           share("33.33%", kMagenta, "Video")},
      {"the largest size, not saturated", {{kCode, kMax - 1}, {kVideo, 1}},
       share("100.00%", kBlue, "Code") + ", " + share("0.00%", kMagenta, "Video")},
      {"just below the largest size", {{kCode, kHuge}, {kVideo, kHuge - 1}},
       share("50.00%", kBlue, "Code") + ", " + share("50.00%", kMagenta, "Video")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CategoryAccumulator acc;
    std::int64_t size = 0;
    for (const auto& [id, bytes] : c.files) {
      acc.add(id, bytes);
      // A plain += would overflow a signed integer on the saturating rows, which is undefined
      // behaviour.
      size = saturatingAdd(size, bytes);
    }
    EXPECT_EQ(formatFileTypeRatios(CategoryTotals(acc), size), c.want);
  }
}

// Counts flushes besides keeping the text, because a buffered sink may show nothing until it is
// flushed. The writes are joined, so the tests don't depend on how the report is split into calls.
class CountingSink final : public OutputSink {
 public:
  void write(std::string_view text) override { text_ += text; }
  void flush() override { ++flushes; }
  std::string text_;
  int flushes = 0;
};

// Sizes run from largest to smallest, and the rows are expected in this same order.
std::vector<FolderSize> sampleList() {
  std::vector<FolderSize> list;
  list.push_back(record("/r/big", 3221225472, totals({{kVideo, 3221225472}})));
  // The smaller category comes first on purpose, so the row also shows the sorting: 1048576 of
  // 1572864 bytes is 66.67% Code.
  list.push_back(record("/r/src", 1572864, totals({{kDocument, 524288}, {kCode, 1048576}})));
  list.push_back(record("/r/caf\xC3\xA9", 2048, totals({{kImage, 2048}})));
  list.push_back(record("/r/locked", 0, {}, true));
  list.push_back(record("/r/empty", 0, totals({{kOther, 0}})));
  return list;
}

// Previous sizes by exact path.
class MapSizes final : public PreviousSizes {
 public:
  // Must stay implicit: samplePrev() returns a braced list through it. The default argument makes
  // MapSizes{} a history without entries.
  MapSizes(std::initializer_list<std::pair<const std::string, std::int64_t>> sizes = {})
      : sizes_(sizes) {}
  std::optional<std::int64_t> find(std::string_view path) const override {
    const auto it = sizes_.find(path);
    if (it == sizes_.end()) return std::nullopt;
    return it->second;
  }

 private:
  // std::less<> allows a lookup by string_view without building a std::string.
  std::map<std::string, std::int64_t, std::less<>> sizes_;
};

// Covers each way a row gets its change text or none: /r/big grew from 2 GB to 3 GB, /r/src is
// equal, the third shrank by half, /r/locked has an old size of 0, and /r/empty has no entry.
// /r/gone matches no row and must not appear.
MapSizes samplePrev() {
  return {{"/r/big", 2147483648}, {"/r/src", 1572864}, {"/r/caf\xC3\xA9", 4096},
          {"/r/locked", 0},       {"/r/gone", 999}};
}

// The rows of sampleList(), two lines each, aligned at column 14.
const std::string kSampleRows[] = {
    "3.00 GB       \x1b[1m/r/big\x1b[0m (+1024.00 MB, +50.00%)\n"
    "               -> File types: \x1b[32m100.00%\x1b[0m \x1b[35mVideo\x1b[0m\n",
    "1.50 MB       \x1b[1m/r/src\x1b[0m\n"
    "               -> File types: \x1b[32m66.67%\x1b[0m \x1b[34mCode\x1b[0m, "
    "\x1b[32m33.33%\x1b[0m \x1b[33mDocument\x1b[0m\n",
    "2 KB          \x1b[1m/r/caf\xC3\xA9\x1b[0m (-0.00 MB, -50.00%)\n"
    "               -> File types: \x1b[32m100.00%\x1b[0m \x1b[33mImage\x1b[0m\n",
    "0 KB          \x1b[1m/r/locked\x1b[0m (skipped)\n"
    "               -> File types: No files\n",
    "0 KB          \x1b[1m/r/empty\x1b[0m\n"
    "               -> File types: No files\n",
};

// A top beyond the list prints every row; zero or a negative one leaves only the heading.
TEST(PrintReport, RendersRowsUpToTop) {
  struct Case {
    std::int32_t top;
    std::size_t rows;
  } cases[] = {
      {15, 5}, {5, 5}, {2, 2}, {1, 1}, {0, 0}, {-3, 0},
      {std::numeric_limits<std::int32_t>::max(), 5},
      {std::numeric_limits<std::int32_t>::min(), 0},
  };
  const std::vector<FolderSize> list = sampleList();
  const MapSizes prev = samplePrev();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.top);
    // A fresh sink for each case, so text and flush count start from nothing.
    CountingSink out;
    printReport(out, list, c.top, "/r", prev);
    // The heading repeats the requested number as given, even -3 or one larger than the list.
    std::string want = "Top " + std::to_string(c.top) + " largest directories in '/r':\n";
    for (std::size_t i = 0; i < c.rows; ++i) want += kSampleRows[i];
    EXPECT_EQ(out.text_, want);
    // One flush per report, also when no row is printed.
    EXPECT_EQ(out.flushes, 1);
  }
}

TEST(PrintReport, EmptyListAndStringSink) {
  testing::StringSink out;
  printReport(out, {}, 15, "/some where", MapSizes{});
  EXPECT_EQ(out.text(), "Top 15 largest directories in '/some where':\n");
}

TEST(PrintReport, WidestSizeTextWidensWholeColumn) {
  std::vector<FolderSize> list;
  // 2^50 bytes are 1048576.00 GB, 13 characters. With two spaces after it the column grows from 14
  // to 15, and the short "0 KB" row and the indented type lines must move along.
  list.push_back(record("/p", std::int64_t{1} << 50, totals({{kDiskImage, std::int64_t{1} << 50}})));
  list.push_back(record("/p/e", 0));
  testing::StringSink out;
  printReport(out, list, 15, "/p", MapSizes{});
  EXPECT_EQ(out.text(),
            "Top 15 largest directories in '/p':\n"
            "1048576.00 GB  \x1b[1m/p\x1b[0m\n"
            "                -> File types: \x1b[32m100.00%\x1b[0m \x1b[36mDisk Image\x1b[0m\n"
            "0 KB           \x1b[1m/p/e\x1b[0m\n"
            "                -> File types: No files\n");
}

// Measured decides whether a change is shown, and Skipped only adds its mark. Without that rule
// /r/slow, with 512 KB counted so far, would claim -50.00%, and /r/queued would claim -100.00%.
TEST(PrintReport, SizesNotMeasuredShowNoChange) {
  // Each of the three had 1 MB before. Only the measured one has changed.
  auto unmeasured = [](FolderSize r) {
    r.Measured = false;
    return r;
  };
  std::vector<FolderSize> list;
  list.push_back(unmeasured(record("/r/slow", 524288, totals({{kDocument, 524288}}), true)));
  list.push_back(record("/r/emptied", 0));
  list.push_back(unmeasured(record("/r/queued", 0)));
  list.push_back(unmeasured(record("/r/locked", 0, {}, true)));
  const MapSizes prev{{"/r/slow", 1048576}, {"/r/emptied", 1048576}, {"/r/queued", 1048576},
                      {"/r/locked", 1048576}};
  testing::StringSink out;
  printReport(out, list, 15, "/r", prev);
  EXPECT_EQ(out.text(),
            "Top 15 largest directories in '/r':\n"
            "512 KB        \x1b[1m/r/slow\x1b[0m (skipped)\n"
            "               -> File types: \x1b[32m100.00%\x1b[0m \x1b[33mDocument\x1b[0m\n"
            "0 KB          \x1b[1m/r/emptied\x1b[0m (-1.00 MB, -100.00%)\n"
            "               -> File types: No files\n"
            "0 KB          \x1b[1m/r/queued\x1b[0m\n"
            "               -> File types: No files\n"
            "0 KB          \x1b[1m/r/locked\x1b[0m (skipped)\n"
            "               -> File types: No files\n");
}

TEST(PrintReport, ASaturatedSizeIsTheLargestNotANegativeOne) {
  std::vector<FolderSize> list;
  // kMax becomes 2^63 when converted to double, and 2^63 / 2^30 is 8589934592.00 GB. The earlier
  // size is equal, so no change follows the path.
  list.push_back(record("/s", kMax, totals({{kDiskImage, kMax}})));
  testing::StringSink out;
  printReport(out, list, 15, "/s", MapSizes{{"/s", kMax}});
  EXPECT_EQ(out.text(),
            "Top 15 largest directories in '/s':\n"
            "8589934592.00 GB  \x1b[1m/s\x1b[0m\n"
            "                   -> File types: \x1b[32m100.00%\x1b[0m \x1b[36mDisk Image\x1b[0m\n");
}

// Each control character turns into one question mark, so the two-byte C1 form gives a single one.
// Only the escape byte itself is replaced; the "[2J" after it remains as harmless text. The root
// in the heading gets the same treatment as the paths in the rows.
TEST(PrintReport, ControlCharactersInPathsShowAsQuestionMarks) {
  // An escape sequence that would clear the screen, a forged report line, a
  // C1 CSI both encoded and as a lone byte; valid UTF-8 and invalid bytes
  // outside C1 stay.
  const std::string root = "/r\x1b[2J";
  std::vector<FolderSize> list;
  list.push_back(record(root + "/x\n512 KB\t\x1b[1m/forged", 0));
  list.push_back(record(root + "/caf\xc3\xa9\xc2\x9b\x9b\xff\x7f", 0));
  testing::StringSink out;
  printReport(out, list, 15, root, MapSizes{});
  EXPECT_EQ(out.text(),
            "Top 15 largest directories in '/r?[2J':\n"
            "0 KB          \x1b[1m/r?[2J/x?512 KB??[1m/forged\x1b[0m\n"
            "               -> File types: No files\n"
            "0 KB          \x1b[1m/r?[2J/caf\xc3\xa9??\xff?\x1b[0m\n"
            "               -> File types: No files\n");
}

}  // namespace
}  // namespace heftscan
