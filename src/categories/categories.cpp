/*
 * Sorts a file name into a category by its extension, through a hash index that is built at
 * compile time over one constant table. The extension is cut at the last dot, lower-cased into a
 * small stack buffer, hashed, and then compared with the row found. A ".gz" or ".bz2" ending gets
 * a second look at the suffix before it, which can turn an archive into a log or a database
 * backup. Whatever does not match ends up as Other. The data is constant, so calls share no
 * changing state and may come in any order.
 */
#include "categories/categories.h"

#include <cstdint>

#include "common/hash_index.h"
#include "common/text.h"

namespace heftscan {

namespace {

// Indexed by CategoryId, so the order must follow the Category enum. The array size does not catch
// two swapped names, and a name left out leaves an empty text at the end.
constexpr std::array<std::string_view, kCategoryCount> kNames = {
    "Code",   "Archive",     "Backup",    "Database",  "Disk Image",   "Application",
    "Configuration", "Spreadsheet", "Audio", "Video", "Document", "DB-Backup",
    "Image",  "Presentation", "Web",      "Font",      "Log",          "Other",
};

// Rows are matched against lower-cased text that includes the dot, so a row with a capital letter
// or without its dot would never be found. The order of the rows does not affect the result as
// long as no extension appears twice.
constexpr auto kTable = std::to_array<ExtensionRow>({
    {".c", kCode}, {".h", kCode}, {".go", kCode}, {".js", kCode}, {".py", kCode},
    {".rb", kCode}, {".sh", kCode}, {".ts", kCode}, {".cpp", kCode}, {".hpp", kCode},
    {".php", kCode}, {".java", kCode},
    {".7z", kArchive}, {".gz", kArchive}, {".xz", kArchive}, {".bz2", kArchive},
    {".rar", kArchive}, {".tar", kArchive}, {".zip", kArchive},
    {".ab", kBackup}, {".bak", kBackup}, {".bkp", kBackup}, {".backup", kBackup},
    {".db", kDatabase}, {".aof", kDatabase}, {".frm", kDatabase}, {".ibd", kDatabase},
    {".mdb", kDatabase}, {".myd", kDatabase}, {".myi", kDatabase}, {".ndb", kDatabase},
    {".rdb", kDatabase}, {".shm", kDatabase}, {".wal", kDatabase}, {".accdb", kDatabase},
    {".sqlite", kDatabase}, {".journal", kDatabase}, {".sqlite3", kDatabase},
    {".dd", kDiskImage}, {".dsk", kDiskImage}, {".img", kDiskImage}, {".iso", kDiskImage},
    {".vhd", kDiskImage}, {".qcow", kDiskImage}, {".vhdx", kDiskImage},
    {".vmdk", kDiskImage}, {".qcow2", kDiskImage},
    {".so", kApplication}, {".apk", kApplication}, {".bin", kApplication},
    {".dll", kApplication}, {".dmg", kApplication}, {".exe", kApplication},
    {".pkg", kApplication},
    {".cfg", kConfiguration}, {".ini", kConfiguration}, {".xml", kConfiguration},
    {".yml", kConfiguration}, {".conf", kConfiguration}, {".json", kConfiguration},
    {".toml", kConfiguration}, {".yaml", kConfiguration},
    {".csv", kSpreadsheet}, {".ods", kSpreadsheet}, {".xls", kSpreadsheet},
    {".xlsx", kSpreadsheet},
    {".aac", kAudio}, {".m4a", kAudio}, {".mp3", kAudio}, {".ogg", kAudio},
    {".wav", kAudio}, {".wma", kAudio}, {".flac", kAudio},
    {".avi", kVideo}, {".flv", kVideo}, {".m4v", kVideo}, {".mkv", kVideo},
    {".mov", kVideo}, {".mp4", kVideo}, {".wmv", kVideo}, {".webm", kVideo},
    {".doc", kDocument}, {".pdf", kDocument}, {".rtf", kDocument}, {".txt", kDocument},
    {".docx", kDocument},
    {".cma", kDbBackup}, {".sql", kDbBackup}, {".dump", kDbBackup},
    {".bmp", kImage}, {".gif", kImage}, {".jpg", kImage}, {".png", kImage},
    {".raw", kImage}, {".heic", kImage}, {".heif", kImage}, {".jpeg", kImage},
    {".tiff", kImage}, {".webp", kImage},
    {".odp", kPresentation}, {".ppt", kPresentation}, {".pptx", kPresentation},
    {".css", kWeb}, {".htm", kWeb}, {".html", kWeb}, {".less", kWeb}, {".scss", kWeb},
    {".eot", kFont}, {".otf", kFont}, {".ttf", kFont}, {".woff", kFont}, {".woff2", kFont},
    {".log", kLog}, {".trace", kLog},
});
// The header declares the array with a fixed size, so adding a row means raising kExtensionCount
// there.
static_assert(kTable.size() == kExtensionCount);

// Sizes the buffer in classifyExtension. A longer extension in the table needs a larger value
// here, or names that carry it fall out as Other before the lookup.
constexpr std::size_t kMaxExt = 8;  // ".journal", ".sqlite3"

// Under half full, as the program's other tables are kept.
constexpr std::size_t kSlots = 256;
// An index slot is one byte that holds a row's position plus one, which leaves 0 to mark an empty
// slot. At 114 rows in 256 slots the index is about 45% full.
static_assert(kTable.size() < 0xFF, "positions + 1 must fit in a byte");

// The lambda runs at compile time, so there is no start-up work and no initialization order to
// respect. Insertion and lookup must use the same hash and the same seed, or rows would not be
// found again.
constexpr std::array<std::uint8_t, kSlots> kIndex = [] {
  std::array<std::uint8_t, kSlots> index{};
  for (std::size_t i = 0; i < kTable.size(); ++i)
    insertPosition(index, fnv1a(kFnvOffset, kTable[i].Ext), i);
  return index;
}();

// `lowered`: an extension already lower-cased.
CategoryId lookup(std::string_view lowered) {
  // Different extensions can share a hash or a slot, so the comparison of the full text decides
  // the match.
  const std::size_t at = findPosition(kIndex, fnv1a(kFnvOffset, lowered),
                                      [lowered](std::size_t i) { return kTable[i].Ext == lowered; });
  if (at == kNoPosition) return kOther;
  return kTable[at].Cat;
}

// Index of the last '.' before `end`, or npos when a separator or the start
// of the name comes first.
std::size_t lastDot(std::string_view name, std::size_t end) {
  // `end` is exclusive, which lets a second call continue from the dot found first: in "x.log.gz"
  // the first call gives 5, and a call with end 5 gives 1. In "dir.d/README" the slash is met
  // first, so the dot of the directory does not count.
  while (end > 0) {
    char c = name[--end];
    if (c == '.') return end;
    if (c == '/' || c == '\\') break;
  }
  return std::string_view::npos;
}

// Log and DB-Backup: the inner suffix before the ".gz" or ".bz2" that ends
// the name at `dot`.
CategoryId twoPartSuffix(std::string_view fileName, std::size_t dot, std::string_view outer) {
  const std::size_t dot2 = lastDot(fileName, dot);
  // The longest inner suffix of interest is ".dump" with 5 bytes, and three input bytes may shrink
  // to one, hence the limit of 15. Anything longer stays a plain archive without being converted.
  if (dot2 == std::string_view::npos || dot - dot2 > 3 * 5) return kArchive;
  char buf[6];
  const std::size_t m = lowerToAscii(fileName.substr(dot2, dot - dot2), buf, sizeof buf);
  if (m == std::string_view::npos) return kArchive;
  const std::string_view inner(buf, m);
  if (inner == ".log") return kLog;
  // Dumps are recognised under ".gz" alone. In "db.dump.gz" dot is 7 and dot2 is 2, so inner is
  // ".dump" and the result is DB-Backup, while "db.dump.bz2" stays an Archive.
  if (outer == ".gz" && (inner == ".sql" || inner == ".dump")) return kDbBackup;
  return kArchive;
}

}  // namespace

// kTable is private to this source, so this copy gives other sources a table they can link to.
const std::array<ExtensionRow, kExtensionCount> kExtensionTable = kTable;

std::string_view categoryName(CategoryId id) {
  // An id outside the range reads as "Other" instead of indexing past the array.
  return id < kCategoryCount ? kNames[id] : kNames[kOther];
}

CategoryId classifyExtension(std::string_view fileName) {
  const std::size_t dot = lastDot(fileName, fileName.size());
  // A non-ASCII character lowers to at most one ASCII byte from three.
  if (dot == std::string_view::npos || fileName.size() - dot > 3 * kMaxExt) return kOther;
  char buf[kMaxExt];
  const std::size_t n = lowerToAscii(fileName.substr(dot), buf, sizeof buf);
  // The lowered text did not fit the buffer or was not ASCII, and no row could match it either
  // way.
  if (n == std::string_view::npos) return kOther;
  const std::string_view low(buf, n);
  const CategoryId cat = lookup(low);
  // `low` still has its dot and is already lower-case, so "APP.LOG.GZ" takes this path too. Other
  // archive endings such as ".xz" keep their category whatever stands before them.
  if (cat == kArchive && (low == ".gz" || low == ".bz2")) return twoPartSuffix(fileName, dot, low);
  return cat;
}

}  // namespace heftscan
