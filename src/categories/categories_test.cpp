/*
 * Checks that a file name's extension leads to the right category and that each category id has
 * its report text. The first two tests walk kExtensionTable itself, so a new row is covered
 * without a change here. The hand-written cases pin odd names to literal category texts through
 * classify(). The classification loops put their input in a SCOPED_TRACE, so a failure shows which
 * name broke.
 */
#include "categories/categories.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace heftscan {
namespace {

// Goes through categoryName, so cases can state the report text and a failure prints words instead
// of bare ids.
std::string classify(std::string_view name) { return std::string(categoryName(classifyExtension(name))); }

TEST(ClassifyExtension, EveryTableRowAndItsUpperCase) {
  // insert() reports false in its second member when the extension is already in the set, which
  // exposes duplicate rows.
  std::set<std::string_view> seen;
  for (const auto& row : kExtensionTable) {
    SCOPED_TRACE(std::string(row.Ext));
    EXPECT_TRUE(seen.insert(row.Ext).second) << "listed twice";
    EXPECT_EQ(classifyExtension(std::string("file") + std::string(row.Ext)), row.Cat);
    std::string upper(row.Ext);
    // toupper is undefined for negative values, which a plain char can hold, hence the cast to
    // unsigned char first.
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    EXPECT_EQ(classifyExtension("FILE" + upper), row.Cat);
  }
}

// Names of every length around the eight bytes that short names and long
// ones are read in: the text before the extension never matters, whatever
// it holds, and a separator after the last dot leaves no extension.
TEST(ClassifyExtension, EveryLengthOfTextBeforeTheExtension) {
  // These hold extra dots, separators and multi-byte characters, all of them before the dot that
  // starts the row's extension.
  const std::string befores[] = {"", "a", "ab.", "a\\b", "d/e", "\xC3\xA9", "x.y.z", "\xE2\x84\xAA."};
  for (const auto& row : kExtensionTable) {
    for (const std::string& before : befores) {
      for (std::size_t pad = 0; pad <= 9; ++pad) {
        const std::string name = std::string(pad, 'n') + before + std::string(row.Ext);
        SCOPED_TRACE(name);
        // The expected id comes from the classifier itself, with a one-letter stem. This test
        // therefore shows only that the stem has no influence; the test above ties the ids to the
        // table.
        const CategoryId want = classifyExtension("n" + std::string(row.Ext));
        EXPECT_EQ(classifyExtension(name), want);
        std::string upper = name;
        for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        EXPECT_EQ(classifyExtension(upper), want);
        // The added separator comes after the last dot, so even a known extension must stop
        // counting.
        EXPECT_EQ(classifyExtension(name + "/x"), kOther);
        EXPECT_EQ(classifyExtension(name + "\\"), kOther);
      }
    }
  }
}

TEST(ClassifyExtension, OnlyLastDotCounts) {
  struct Case {
    // std::string rather than const char*, because some names contain a NUL byte and are built
    // with an explicit length.
    std::string name, want;
  } cases[] = {
      {"Makefile", "Other"},
      {"PHOTO.JPG", "Image"},
      {"Photo.Jpeg", "Image"},
      {".db", "Database"},
      {".bashrc", "Other"},
      {"notes.", "Other"},
      {"archive.tar.gz", "Archive"},
      {"backup.tar.gz", "Archive"},
      {"data.sqlite3", "Database"},
      {"data.sqlite4", "Other"},
      {"movie.mp4 ", "Other"},
      {"a.b/c", "Other"},       // a separator before any dot
      {"a\\b", "Other"},
      {"x.c\\d", "Other"},
      {"report.txt", "Document"},
      {"list.csv", "Spreadsheet"},
      {"mac.dmg", "Application"},
      {"", "Other"},
      {".", "Other"},
      {"x.verylongextension", "Other"},
      {"x.\xE2\x84\xAA\xE2\x84\xAA", "Other"},  // ".kk" is no row
      {"x.\xE2\x84\xAAm", "Other"},             // ".km" neither
      {"x.vmd\xE2\x84\xAA", "Disk Image"},       // KELVIN SIGN lowers to k: ".vmdk"
      {"x.\xC4\xB0NI", "Configuration"},        // capital dotted I lowers to i: ".ini"
      {"x.j\xFFg", "Other"},                    // invalid UTF-8
      {std::string("x.c\0", 4), "Other"},       // a NUL byte is part of the extension
      {std::string("x.sqlite3\0", 10), "Other"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(classify(c.name), c.want);
  }
}

// The first part needs its own dot: ".log.gz" is Log, but "log.gz" is judged by ".gz" alone. A NUL
// between the parts also breaks the pair.
TEST(ClassifyExtension, TwoPartSuffixes) {
  struct Case {
    std::string name, want;
  } cases[] = {
      {"syslog.log.gz", "Log"},     {"syslog.LOG.GZ", "Log"},     {"app.log.bz2", "Log"},
      {"db.sql.gz", "DB-Backup"},   {"db.dump.gz", "DB-Backup"},  {"db.sql.bz2", "Archive"},
      {"db.dump.bz2", "Archive"},   {"x.tar.gz", "Archive"},      {".log.gz", "Log"},
      {"log.gz", "Archive"},        {"a/.log.gz", "Log"},         {"x.log.xz", "Archive"},
      {std::string("x.log\0.gz", 9), "Archive"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(classify(c.name), c.want);
  }
}

TEST(CategoryName, EighteenNamesInOrder) {
  // The position in this list is the category id. A new category needs its text here too, since
  // the loop runs to kCategoryCount while the array is only as long as the list.
  const char* want[] = {"Code",  "Archive",  "Backup",    "Database",     "Disk Image", "Application",
                        "Configuration", "Spreadsheet", "Audio", "Video", "Document",   "DB-Backup",
                        "Image", "Presentation", "Web", "Font", "Log", "Other"};
  for (int i = 0; i < kCategoryCount; ++i) EXPECT_EQ(categoryName(static_cast<CategoryId>(i)), want[i]);
}

}  // namespace
}  // namespace heftscan
