#include "categories/categories.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>

#include "common/hash_index.h"
#include "common/text.h"

namespace heftscan {

namespace {

constexpr std::array<std::string_view, kCategoryCount> kNames = {
    "Code",   "Archive",     "Backup",    "Database",  "Disk Image",   "Application",
    "Configuration", "Spreadsheet", "Audio", "Video", "Document", "DB-Backup",
    "Image",  "Presentation", "Web",      "Font",      "Log",          "Other",
};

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
static_assert(kTable.size() == kExtensionCount);

constexpr std::size_t kMaxExt = 8;  // ".journal", ".sqlite3"

// An extension of at most kMaxExt bytes as one integer, first byte lowest,
// so that a probe compares one word instead of calling memcmp.
constexpr std::uint64_t packExt(std::string_view s) {
  std::uint64_t key = 0;
  for (std::size_t i = 0; i < s.size(); ++i)
    key |= std::uint64_t{static_cast<unsigned char>(s[i])} << (8 * i);
  return key;
}

static_assert(std::all_of(kTable.begin(), kTable.end(),
                          [](const ExtensionRow& r) { return r.Ext.size() <= kMaxExt; }));
// A separator in an extension then marks a name that has none.
static_assert(std::none_of(kTable.begin(), kTable.end(), [](const ExtensionRow& r) {
  return r.Ext.find_first_of("/\\") != std::string_view::npos;
}));

constexpr std::uint64_t kOnes = 0x0101010101010101u;
constexpr std::uint64_t kHighBits = kOnes * 0x80;

// The last `n` bytes of `name` (1 to kMaxExt), packed as packExt does: on a
// little-endian machine one load where the name is long enough.
std::uint64_t packTail(std::string_view name, std::size_t n) {
  if constexpr (std::endian::native == std::endian::little) {
    if (name.size() >= 8) {
      std::uint64_t w;
      std::memcpy(&w, name.data() + name.size() - 8, 8);
      return w >> (8 * (8 - n));
    }
  }
  return packExt(name.substr(name.size() - n));
}

// A packed word of ASCII bytes with its capital letters lowered. No byte
// sum below carries into the next byte.
constexpr std::uint64_t lowerPacked(std::uint64_t w) {
  const std::uint64_t atLeastA = w + kOnes * (0x80 - 'A');
  const std::uint64_t pastZ = w + kOnes * (0x80 - 'Z' - 1);
  return w | ((atLeastA & ~pastZ & kHighBits) >> 2);
}

// The slot hash of a packed extension: its high product bits.
constexpr std::uint32_t extHash(std::uint64_t key) {
  return static_cast<std::uint32_t>((key * 0x9E3779B97F4A7C15u) >> 32);
}

// Whether the packed `key` of `length` bytes is `ext`.
constexpr bool isExt(std::uint64_t key, std::size_t length, std::string_view ext) {
  return length == ext.size() && key == packExt(ext);
}

struct PackedRow {
  std::uint64_t Key;
  std::uint8_t Length;  // tells ".c" from ".c\0"
  CategoryId Cat;
};

constexpr std::array<PackedRow, kExtensionCount> kPacked = [] {
  std::array<PackedRow, kExtensionCount> rows{};
  for (std::size_t i = 0; i < kTable.size(); ++i) {
    rows[i] = {packExt(kTable[i].Ext), static_cast<std::uint8_t>(kTable[i].Ext.size()),
               kTable[i].Cat};
  }
  return rows;
}();

// A quarter full, so most lookups stop at their home slot or the next one.
constexpr std::size_t kSlots = 512;
static_assert(kTable.size() < 0xFF, "positions + 1 must fit in a byte");

constexpr std::array<std::uint8_t, kSlots> kIndex = [] {
  std::array<std::uint8_t, kSlots> index{};
  for (std::size_t i = 0; i < kTable.size(); ++i)
    insertPosition(index, extHash(packExt(kTable[i].Ext)), i);
  return index;
}();

// `key` and `length` from packExt of the lower-cased extension.
CategoryId lookup(std::uint64_t key, std::size_t length) {
  const std::size_t at = findPosition(kIndex, extHash(key), [key, length](std::size_t i) {
    return kPacked[i].Key == key && kPacked[i].Length == length;
  });
  if (at == kNoPosition) return kOther;
  return kPacked[at].Cat;
}

// Index of the last '.' before `end`, or npos when a separator or the start
// of the name comes first.
std::size_t lastDot(std::string_view name, std::size_t end) {
  while (end > 0) {
    char c = name[--end];
    if (c == '.') return end;
    if (c == '/' || c == '\\') break;
  }
  return std::string_view::npos;
}

// The high bit of every byte of `w` that is `c`, and of no other.
constexpr std::uint64_t bytesEqual(std::uint64_t w, char c) {
  const std::uint64_t x = w ^ (kOnes * static_cast<unsigned char>(c));
  const std::uint64_t low7 = kOnes * 0x7F;
  return ~(((x & low7) + low7) | x | low7);
}

// The usual name: eight bytes or more, the last eight ASCII with a dot among
// them. Then the extension is found, packed and lowered in one word; false
// sends the name the long way. A separator after the dot needs no test: it
// makes an extension that no row has, as a name with no extension gets.
bool shortAsciiExtension(std::string_view name, std::size_t& dot, std::uint64_t& key, std::size_t& n) {
  if constexpr (std::endian::native == std::endian::little) {
    if (name.size() < 8) return false;
    std::uint64_t w;
    std::memcpy(&w, name.data() + name.size() - 8, 8);
    const std::uint64_t dots = bytesEqual(w, '.');
    if (dots == 0 || (w & kHighBits) != 0) return false;
    const auto at = static_cast<std::size_t>((63 - std::countl_zero(dots)) / 8);
    const std::uint64_t tail = w >> (8 * at);
    n = 8 - at;
    dot = name.size() - n;
    key = lowerPacked(tail);
    return true;
  } else {
    (void)name, (void)dot, (void)key, (void)n;
    return false;
  }
}

// Any other name.
[[gnu::noinline]] bool anyExtension(std::string_view fileName, std::size_t& dot, std::uint64_t& key,
                                    std::size_t& n) {
  dot = lastDot(fileName, fileName.size());
  if (dot == std::string_view::npos) return false;
  const std::size_t n0 = fileName.size() - dot;
  n = n0;
  key = n0 <= kMaxExt ? packTail(fileName, n0) : kHighBits;
  if ((key & kHighBits) == 0) {
    key = lowerPacked(key);
    return true;
  }
  // A non-ASCII character lowers to at most one ASCII byte from three bytes.
  if (n0 > 3 * kMaxExt) return false;
  char buf[kMaxExt + 1];
  n = lowerToAscii(fileName.substr(dot), buf, kMaxExt + 1);
  if (n == std::string_view::npos || n > kMaxExt) return false;
  key = packExt(std::string_view(buf, n));
  return true;
}

// Log and DB-Backup: the name's inner suffix before ".gz" or ".bz2".
[[gnu::noinline]] CategoryId twoPartSuffix(std::string_view fileName, std::size_t dot, std::uint64_t key,
                                           std::size_t n) {
  const std::size_t dot2 = lastDot(fileName, dot);
  if (dot2 != std::string_view::npos && dot - dot2 <= 3 * 5) {
    char buf2[6];
    const std::size_t m = lowerToAscii(fileName.substr(dot2, dot - dot2), buf2, sizeof buf2);
    if (m != std::string_view::npos) {
      const std::uint64_t inner = packExt(std::string_view(buf2, m));
      if (isExt(inner, m, ".log")) return kLog;
      if (isExt(key, n, ".gz") && (isExt(inner, m, ".sql") || isExt(inner, m, ".dump"))) return kDbBackup;
    }
  }
  return kArchive;
}

}  // namespace

const std::array<ExtensionRow, kExtensionCount> kExtensionTable = kTable;

std::string_view categoryName(CategoryId id) {
  return id < kCategoryCount ? kNames[id] : kNames[kOther];
}

CategoryId classifyExtension(std::string_view fileName) {
  std::size_t dot = 0, n = 0;
  std::uint64_t key = 0;
  if (!shortAsciiExtension(fileName, dot, key, n) && !anyExtension(fileName, dot, key, n)) return kOther;
  const CategoryId cat = lookup(key, n);
  if (cat == kArchive && (isExt(key, n, ".gz") || isExt(key, n, ".bz2"))) return twoPartSuffix(fileName, dot, key, n);
  return cat;
}

}  // namespace heftscan
