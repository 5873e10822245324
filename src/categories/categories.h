#pragma once
// The fixed mapping from a file name's extension to one of eighteen
// categories. Ids index the compact per-directory totals in FolderSize; the
// names are the texts the report shows.

#include <array>
#include <cstddef>
#include <string_view>

#include "common/records.h"

namespace heftscan {

enum Category : CategoryId {
  kCode,
  kArchive,
  kBackup,
  kDatabase,
  kDiskImage,
  kApplication,
  kConfiguration,
  kSpreadsheet,
  kAudio,
  kVideo,
  kDocument,
  kDbBackup,
  kImage,
  kPresentation,
  kWeb,
  kFont,
  kLog,
  kOther,
};
static_assert(kOther + 1 == kCategoryCount);

// "Code", "Archive", ..., "Other".
std::string_view categoryName(CategoryId id);

// The category of one directory entry name, from its last extension (the last
// '.' and what follows, lower-cased). A name with no extension, or a '/' or
// '\' after its last dot, is "Other". Four two-part suffixes are recognised:
// ".log.gz" and ".log.bz2" are Log, ".sql.gz" and ".dump.gz" DB-Backup.
// Allocates nothing.
CategoryId classifyExtension(std::string_view fileName);

// The whole table, for documentation and tests: extension -> category.
struct ExtensionRow {
  std::string_view Ext;
  CategoryId Cat;
};
inline constexpr std::size_t kExtensionCount = 114;
extern const std::array<ExtensionRow, kExtensionCount> kExtensionTable;

}  // namespace heftscan
