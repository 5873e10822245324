// The Windows variants of the platform sources, on real temp trees.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <ostream>
#include <string>
#include <vector>

#include "platform/environment.h"
#include "platform/history_file.h"
#include "platform/filesystem.h"
#include "platform/interrupt.h"
#include "platform/local_time.h"
#include "platform/win32.h"
#include "support/dir_link_win32.h"
#include "support/temp_tree.h"

namespace heftscan {
namespace {

using testing::DirLink;
using testing::makeDirLink;
using testing::TempTree;

// Not in every SDK's headers: what an open of a link below a folder gives.
constexpr DWORD kErrorStoppedOnSymlink = 681;

// One listed entry that owns its name, so it can be kept after its Listing is gone. Equality and
// the stream output let gtest compare whole listings and print them readably when they differ.
struct Listed {
  std::string Name;
  std::int64_t Size;
  bool IsDir;
  friend bool operator==(const Listed&, const Listed&) = default;
  friend std::ostream& operator<<(std::ostream& os, const Listed& l) {
    return os << "{\"" << l.Name << "\", " << l.Size << (l.IsDir ? ", dir}" : "}");
  }
};

// Opens `path` without a base handle, as a path typed by a user is opened, then lists and closes
// it. A failed open gives no entries and puts its error in `end`. An empty result alone therefore
// does not tell an empty folder from a failure: a caller that cares must pass `end`.
std::vector<Listed> listPath(const std::string& path, Result<ListEnd>* end = nullptr) {
  FileSystem& fs = realFileSystem();
  std::vector<Listed> got;
  Result<DirHandle> dir = fs.openDir({}, path);
  if (!dir.ok()) {
    if (end) *end = dir.error();
    return got;
  }
  Listing l;
  Result<ListEnd> r = fs.listDir(dir.value(), path, l, GiveUp());
  // The handle is closed before the entries are copied, as they are read from `l` alone.
  fs.closeDir(dir.value());
  for (const DirEntry& e : l.entries()) got.push_back(Listed{std::string(e.Name), e.Size, e.IsDir});
  if (end) *end = r;
  return got;
}

// Creates `name` (UTF-16, any units) below `dir` as a file of `size` bytes.
bool createWide(const std::string& dir, const std::wstring& name, std::int64_t size) {
  // The name is added after the prefix is in place. Had it gone through extendedPath with the
  // folder, GetFullPathNameW would have cut a final dot or space from it.
  const std::wstring p = win32::extendedPath(dir) + L"\\" + name;
  const HANDLE h = CreateFileW(p.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  LARGE_INTEGER at;
  // Moving the file pointer to `size` and ending the file there gives the listed size without
  // writing any content.
  at.QuadPart = size;
  SetFilePointerEx(h, at, nullptr, FILE_BEGIN);
  SetEndOfFile(h);
  CloseHandle(h);
  return true;
}

// The entries of `path` as FindFirstFileExW gives them, sorted byte-wise:
// what the listing gave before it read a handle.
std::vector<Listed> findListing(const std::string& path) {
  std::vector<Listed> got;
  WIN32_FIND_DATAW fd;
  // FindExInfoBasic leaves out the short 8.3 names, which the comparison does not use. The first
  // entry arrives with this call, hence the do-while below.
  const HANDLE h = FindFirstFileExW((win32::extendedPath(path) + L"\\*").c_str(), FindExInfoBasic, &fd,
                                    FindExSearchNameMatch, nullptr, 0);
  if (h == INVALID_HANDLE_VALUE) return got;
  do {
    const std::string name = win32::narrow(fd.cFileName);
    if (name == "." || name == "..") continue;
    // For a reparse point dwReserved0 holds the reparse tag, which is what decides between a link
    // and a real folder.
    const bool dir = listedAsDirectory(fd.dwFileAttributes, fd.dwReserved0);
    // The high half is widened before the shift; shifting the 32-bit value itself by 32 would be
    // undefined.
    const auto size = static_cast<std::int64_t>((std::uint64_t{fd.nFileSizeHigh} << 32) | fd.nFileSizeLow);
    // A folder counts as size 0 whatever the system reports for it, to match what listDir gives.
    got.push_back(Listed{name, dir ? 0 : size, dir});
  } while (FindNextFileW(h, &fd));
  FindClose(h);
  // std::string compares its characters as unsigned bytes, so names that start with a non-ASCII
  // letter come after the ASCII ones, the order listDir is expected to give.
  std::sort(got.begin(), got.end(), [](const Listed& a, const Listed& b) { return a.Name < b.Name; });
  return got;
}

// The text of a failed open of `rel` with the system's `code`.
std::string openText(const std::string& rel, DWORD code) {
  return "open " + rel + ": " + win32::systemMessage(code);
}

// Closes a directory handle at the end of its scope, also when a failed ASSERT returns from the
// test early. It cannot be copied, so the handle is closed once. Build it only from an open that
// succeeded.
struct Opened {
  DirHandle Dir;
  explicit Opened(DirHandle d) : Dir(d) {}
  Opened(const Opened&) = delete;
  Opened& operator=(const Opened&) = delete;
  ~Opened() { realFileSystem().closeDir(Dir); }
};

// Links of every kind this system can make from `t.path(link)` to
// `t.path(target)`, one fresh tree each: `build` fills the tree first.
template <class Build, class Check>
int forEachDirLink(Build build, const std::string& link, const std::string& target, Check check) {
  int made = 0;
  for (const DirLink kind : {DirLink::Junction, DirLink::Symlink, DirLink::UnixSymlink}) {
    TempTree t;
    build(t);
    // A kind this system cannot make is passed over and not counted. A result of 0 tells the
    // caller that `check` never ran, so that it can skip the test instead of passing it.
    if (!makeDirLink(kind, t.path(link), t.path(target))) continue;
    ++made;
    SCOPED_TRACE(testing::nameOf(kind));
    // A fatal assertion inside `check` returns from `check` alone, so the remaining kinds are
    // still tried.
    check(t, kind);
  }
  return made;
}

// Covers order, encoding and sizes in one listing. The name U+1F600 is stored as the surrogate
// pair D83D DE00 and must come back as the four bytes F0 9F 98 80, and `sub` must show 0 and not
// the 1000 bytes below it.
TEST(Win32ListDir, SortedUtf8NamesWithTheirListedSizes) {
  TempTree t;
  t.file("d/b.txt", 300);
  t.file("d/Zed", 7);  // byte-wise before "b.txt", unlike in a case-blind order
  t.dir("d/sub");
  t.file("d/sub/inner", 1000);
  t.dir("d/empty");
  ASSERT_TRUE(createWide(t.path("d"), L"caf\u00E9.jpg", 11));
  ASSERT_TRUE(createWide(t.path("d"), L"\U0001F600", 12));
  ASSERT_TRUE(createWide(t.path("d"), L"\u65E5\u672C", 13));
  // Only the "\\?\" form reaches names that end in a dot or a space.
  ASSERT_TRUE(createWide(t.path("d"), L"dot.", 14));
  // A name of 250 characters leaves ten of the old 260 for the whole path before it.
  ASSERT_TRUE(createWide(t.path("d"), std::wstring(250, L'n'), 15));

  // Starts as the other outcome, so that Complete can only have come from the call. Other tests
  // here preset `end` in the same way.
  Result<ListEnd> end = ListEnd::GaveUp;
  const std::vector<Listed> got = listPath(t.path("d"), &end);
  ASSERT_TRUE(end.ok()) << end.error().Text;
  EXPECT_EQ(end.value(), ListEnd::Complete);
  const std::vector<Listed> want = {
      {"Zed", 7, false},
      {"b.txt", 300, false},
      {"caf\xC3\xA9.jpg", 11, false},
      {"dot.", 14, false},
      {"empty", 0, true},
      {std::string(250, 'n'), 15, false},
      {"sub", 0, true},
      {"\xE6\x97\xA5\xE6\x9C\xAC", 13, false},
      {"\xF0\x9F\x98\x80", 12, false},
  };
  EXPECT_EQ(got, want);

  EXPECT_TRUE(listPath(t.path("d/empty")).empty());
}

TEST(Win32ListDir, AnUnpairedSurrogateIsShownAsReplacement) {
  TempTree t;
  t.dir("d");
  // Not every file system takes such a name; where one does, it lists as U+FFFD.
  if (!createWide(t.path("d"), std::wstring{L'x', wchar_t(0xD800), L'y'}, 3))
    GTEST_SKIP() << "this file system takes no unpaired surrogate";
  const std::vector<Listed> got = listPath(t.path("d"));
  ASSERT_EQ(got.size(), 1u);
  // D800 is followed by `y`, which is no low surrogate, so it alone becomes EF BF BD and `y` is
  // still read as a character of its own.
  EXPECT_EQ(got[0].Name, "x\xEF\xBF\xBDy");
}

// Feeds attribute and tag pairs straight to the rule, so no such entries have to exist on disk.
// The directory bit is needed but not enough: with the reparse bit set, the tag decides. A
// symbolic link, a junction and tag 0 count as files, while the cloud folder stays a folder.
TEST(Win32ListDir, ReparsePointsAreFilesExceptContentOnes) {
  constexpr DWORD kDir = FILE_ATTRIBUTE_DIRECTORY;
  constexpr DWORD kReparse = FILE_ATTRIBUTE_REPARSE_POINT;
  constexpr DWORD kCloud = 0x9000001AL;  // a cloud placeholder folder
  struct Case {
    DWORD attributes, tag;
    bool dir;
  } cases[] = {
      {kDir, 0, true},
      {FILE_ATTRIBUTE_NORMAL, 0, false},
      {FILE_ATTRIBUTE_ARCHIVE, 0, false},
      {kDir | kReparse, IO_REPARSE_TAG_SYMLINK, false},
      {kDir | kReparse, IO_REPARSE_TAG_MOUNT_POINT, false},  // a junction
      {kReparse, IO_REPARSE_TAG_SYMLINK, false},
      {kDir | kReparse, kCloud, true},
      {kDir | kReparse, 0, false},  // how Wine lists a Unix link to a folder
      {kReparse, IO_REPARSE_TAG_DEDUP, false},
  };
  for (const auto& c : cases) {
    // The trace shows both values in decimal, which is how a failing row is found in the table.
    SCOPED_TRACE(std::to_string(c.attributes) + " " + std::to_string(c.tag));
    EXPECT_EQ(listedAsDirectory(c.attributes, c.tag), c.dir);
  }
}

TEST(Win32ListDir, OpensBelowAHandleAndPastTheOldPathLimit) {
  TempTree t;
  // 60 levels of 20 characters: a path of more than 1200.
  const std::string name(20, 'd');
  const std::string deepest = t.chain("deep", 60, name, 5);
  ASSERT_GT(deepest.size(), 1200u);
  FileSystem& fs = realFileSystem();
  Listing l;

  Result<DirHandle> top = fs.openDir({}, t.path("deep"));
  ASSERT_TRUE(top.ok()) << top.error().Text;
  std::string rel = name;
  // Sixty names of 20 characters with 59 separators make 1259 characters, so the relative name
  // alone is well past the old limit.
  for (int i = 1; i < 60; ++i) rel += "\\" + name;
  // The whole chain is opened in one call, relative to the handle of its top folder.
  Result<DirHandle> below = fs.openDir(top.value(), rel);
  ASSERT_TRUE(below.ok()) << below.error().Text;
  ASSERT_TRUE(fs.listDir(below.value(), deepest, l, GiveUp()).ok());
  ASSERT_EQ(l.entries().size(), 1u);
  const DirEntry only = *l.entries().begin();
  EXPECT_EQ(only.Name, "f.bin");
  EXPECT_EQ(only.Size, 5);
  // The parent's handle still opens its children after it was listed.
  ASSERT_TRUE(fs.listDir(top.value(), t.path("deep"), l, GiveUp()).ok());
  Result<DirHandle> child = fs.openDir(top.value(), name);
  ASSERT_TRUE(child.ok());
  fs.closeDir(child.value());
  fs.closeDir(below.value());
  fs.closeDir(top.value());

  // And by its whole path, as a user would type it.
  EXPECT_EQ(listPath(deepest), (std::vector<Listed>{{"f.bin", 5, false}}));
}

// Checks listDir against findListing, an independent way to read the same folder. The folder must
// be large enough that entries fall on both sides of a buffer's end, where one could be lost or
// given twice.
TEST(Win32ListDir, ManyReadsGiveWhatTheFindListingGave) {
  TempTree t;
  t.dir("d");
  // Long names, so that the listing takes several reads of its buffer.
  for (int i = 0; i < 400; ++i) {
    // The 400 names come to 63090 characters, or about 126 KB in UTF-16, before any of the data
    // that goes with each entry.
    const std::wstring name = std::to_wstring(i) + L"-" + std::wstring(150, L'x') + L".bin";
    // Each file gets a size of its own, from 0 to 14763, so a size paired with the wrong name
    // shows up in the comparison.
    ASSERT_TRUE(createWide(t.path("d"), name, i * 37));
  }
  for (int i = 0; i < 20; ++i) t.file("d/sub" + std::to_string(i) + "/f", 1);
  const std::vector<Listed> want = findListing(t.path("d"));
  ASSERT_EQ(want.size(), 420u);

  FileSystem& fs = realFileSystem();
  int asked = 0;
  // Never asks to give up, but counts how often listDir offers the chance.
  auto count = [&] {
    ++asked;
    return false;
  };
  {
    Result<DirHandle> dir = fs.openDir({}, t.path("d"));
    ASSERT_TRUE(dir.ok()) << dir.error().Text;
    // The inner block closes this handle before the folder is opened again for the second part.
    Opened held(dir.value());
    Listing l;
    Result<ListEnd> end = fs.listDir(held.Dir, t.path("d"), l, GiveUp(count));
    ASSERT_TRUE(end.ok()) << end.error().Text;
    EXPECT_EQ(end.value(), ListEnd::Complete);
    std::vector<Listed> got;
    for (const DirEntry& e : l.entries()) got.push_back(Listed{std::string(e.Name), e.Size, e.IsDir});
    EXPECT_EQ(got, want);
  }
  // With a single question the comparison above would have tested no seam between reads, and the
  // predicate below would never reach its second call.
  ASSERT_GE(asked, 2) << "one read held the whole directory";

  // Giving up at the second question, between two reads.
  int second = 0;
  auto atSecond = [&] { return ++second == 2; };
  Result<DirHandle> dir = fs.openDir({}, t.path("d"));
  ASSERT_TRUE(dir.ok());
  Opened held(dir.value());
  Listing l;
  // An entry from before the call must be gone as well: a listing that was given up leaves neither
  // old nor partial entries.
  l.add("stale", 1, false);
  Result<ListEnd> end = fs.listDir(held.Dir, t.path("d"), l, GiveUp(atSecond));
  ASSERT_TRUE(end.ok());
  EXPECT_EQ(end.value(), ListEnd::GaveUp);
  // Once the answer was true, listDir must not ask again.
  EXPECT_EQ(second, 2);
  EXPECT_TRUE(l.entries().empty());
}

// Opens names relative to the root's handle. Either slash, a doubled separator and a trailing one
// are accepted, while an empty name, `.` and `..` are refused as invalid, even in the middle of a
// longer name.
TEST(Win32OpenDir, OnlyFoldersOpenBelowAHandle) {
  TempTree t;
  t.file("a/b/in", 4);
  t.file("a/f", 1);
  t.file("plain", 5);
  FileSystem& fs = realFileSystem();
  Result<DirHandle> root = fs.openDir({}, t.root());
  ASSERT_TRUE(root.ok()) << root.error().Text;
  Opened held(root.value());
  // `missing\b` fails with the same code as `missing`, because the first element that cannot be
  // opened decides. The same kind of name opened by its whole path gives ERROR_PATH_NOT_FOUND
  // instead, as the test after this one expects.
  struct Case {
    std::string rel;
    DWORD code;  // 0: opens, and lists `want`
    std::vector<Listed> want;
  } cases[] = {
      {"a", 0, {{"b", 0, true}, {"f", 1, false}}},
      {"a\\b", 0, {{"in", 4, false}}},
      {"a/b", 0, {{"in", 4, false}}},
      {"a\\\\b\\", 0, {{"in", 4, false}}},
      {"plain", ERROR_DIRECTORY, {}},
      {"a\\f", ERROR_DIRECTORY, {}},
      {"missing", ERROR_FILE_NOT_FOUND, {}},
      {"missing\\b", ERROR_FILE_NOT_FOUND, {}},
      // A walk never asks for these; ".." would leave the folder.
      {"..", ERROR_INVALID_NAME, {}},
      {"a\\..\\a", ERROR_INVALID_NAME, {}},
      {".", ERROR_INVALID_NAME, {}},
      {"", ERROR_INVALID_NAME, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rel);
    Result<DirHandle> dir = fs.openDir(held.Dir, c.rel);
    if (c.code != 0) {
      ASSERT_FALSE(dir.ok());
      // The message carries the relative name just as it was passed, not the full path.
      EXPECT_EQ(dir.error().Text, openText(c.rel, c.code));
      EXPECT_EQ(dir.error().Code, static_cast<int>(c.code));
      // A caller can tell a shortage of handles from other failures by this flag, so an ordinary
      // refusal must not set it.
      EXPECT_FALSE(dir.error().OutOfHandles);
      continue;
    }
    ASSERT_TRUE(dir.ok()) << dir.error().Text;
    Opened child(dir.value());
    Listing l;
    ASSERT_TRUE(fs.listDir(child.Dir, c.rel, l, GiveUp()).ok());
    std::vector<Listed> got;
    for (const DirEntry& e : l.entries()) got.push_back(Listed{std::string(e.Name), e.Size, e.IsDir});
    EXPECT_EQ(got, c.want);
  }
}

TEST(Win32OpenDir, WhatTheUserTypedMustBeAFolder) {
  TempTree t;
  t.file("plain", 5);
  // The empty path never reaches the file system: extendedPath returns empty and sets
  // ERROR_PATH_NOT_FOUND itself, and that code must survive into the message.
  const struct Case {
    std::string path;
    DWORD code;
  } cases[] = {
      {t.path("plain"), ERROR_DIRECTORY},
      {t.path("missing"), ERROR_FILE_NOT_FOUND},
      {t.path("missing/deeper"), ERROR_PATH_NOT_FOUND},
      {"", ERROR_PATH_NOT_FOUND},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    // Preset to a success, so that the failure checked below must come from the call.
    Result<ListEnd> end = ListEnd::Complete;
    EXPECT_TRUE(listPath(c.path, &end).empty());
    ASSERT_FALSE(end.ok());
    EXPECT_EQ(end.error().Text, openText(c.path, c.code));
  }
  // The top of the current drive, which without its backslash would be the volume.
  Result<ListEnd> end = ListEnd::GaveUp;
  EXPECT_FALSE(listPath("/", &end).empty());
  ASSERT_TRUE(end.ok()) << end.error().Text;
  EXPECT_EQ(end.value(), ListEnd::Complete);
}

// Looks for leaked handles without counting them. It notes which value the system hands out next,
// opens many deep paths, and checks that the value has hardly moved.
TEST(Win32OpenDir, EveryElementsHandleIsClosed) {
  TempTree t;
  const std::string name(8, 'd');
  t.chain("deep", 20, name, 1);
  std::string rel = name;
  for (int i = 1; i < 20; ++i) rel += "\\" + name;
  FileSystem& fs = realFileSystem();
  Result<DirHandle> top = fs.openDir({}, t.path("deep"));
  ASSERT_TRUE(top.ok());
  Opened held(top.value());
  // Wine counts no handles, but both systems give a freed handle's value
  // again: one left open per element would push new values far up.
  auto nextHandle = [] {
    // The event is closed at once, so its value marks the next free place without using it up.
    const HANDLE h = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    CloseHandle(h);
    return reinterpret_cast<std::uintptr_t>(h);
  };
  const std::uintptr_t before = nextHandle();
  // Ten rounds of three opens, each over some 20 elements, pass about 600 elements. One handle
  // left for each would raise the next value by about 2400, far over the allowed 4 * 32 = 128.
  for (int i = 0; i < 10; ++i) {
    Result<DirHandle> below = fs.openDir(held.Dir, rel);
    ASSERT_TRUE(below.ok()) << below.error().Text;
    fs.closeDir(below.value());
    // A failed open closes what it opened on the way, too.
    ASSERT_FALSE(fs.openDir(held.Dir, rel + "\\missing").ok());
    // Here the failure comes at the last element, which exists but is a file, so the folders above
    // it have been opened by then.
    ASSERT_FALSE(fs.openDir(held.Dir, rel + "\\f.bin").ok());
  }
  // Handle values step by four; a few may be taken by the system meanwhile.
  EXPECT_LT(nextHandle(), before + 4 * 32);
}

TEST(Win32OpenDir, ALinkBelowTheRootIsAFileAndNeverEntered) {
  // `outside` holds a folder `inner`, so that a name going through the link would open if the link
  // were followed. A missing target would make the refusals below prove nothing.
  auto build = [](const TempTree& t) {
    t.file("d/real/in.bin", 3);
    t.file("outside/inner/secret.bin", 999);
  };
  const int made = forEachDirLink(build, "d/link", "outside", [](const TempTree& t, DirLink kind) {
    // Listed as what it is, not as what it names.
    const std::vector<Listed> want = {{"link", 0, false}, {"real", 0, true}};
    // The link shows size 0 and no directory flag, so a walk that descends only into listed
    // folders never asks to open it.
    EXPECT_EQ(listPath(t.path("d")), want);
    // Typed by the user, a link is followed: the user chose it.
    EXPECT_EQ(listPath(t.path("d/link")), (std::vector<Listed>{{"inner", 0, true}}));
    // Wine opens through a Unix link whatever it is asked: its refusal below
    // a handle shows only with links of the system's own.
    if (kind == DirLink::UnixSymlink) return;
    FileSystem& fs = realFileSystem();
    Result<DirHandle> top = fs.openDir({}, t.root());
    ASSERT_TRUE(top.ok());
    Opened root(top.value());
    Result<DirHandle> d = fs.openDir(root.Dir, "d");
    ASSERT_TRUE(d.ok());
    Opened held(d.value());
    // The link stands last, first, and in the middle of the name. Checking only the last element
    // would let the other two through.
    const std::pair<DirHandle, std::string> cases[] = {
        {held.Dir, "link"},
        {held.Dir, "link\\inner"},  // a link inside a longer name
        {root.Dir, "d\\link\\inner"},
    };
    for (const auto& [base, rel] : cases) {
      SCOPED_TRACE(rel);
      Result<DirHandle> dir = fs.openDir(base, rel);
      // An open that wrongly succeeded is closed first, because the ASSERT below returns from the
      // function.
      if (dir.ok()) fs.closeDir(dir.value());
      ASSERT_FALSE(dir.ok());
      EXPECT_EQ(dir.error().Text, openText(rel, kErrorStoppedOnSymlink));
    }
  });
  if (made == 0) GTEST_SKIP() << "this system makes no link to a folder";
}

// Covers the time between listing a folder and opening it. The listing says `child` is a folder,
// then a link takes its place, so the refusal has to come from the open itself and not from what
// was listed earlier.
TEST(Win32OpenDir, AFolderSwappedForALinkAfterItsListingIsRefused) {
  FileSystem& fs = realFileSystem();
  int made = 0;
  // UnixSymlink is left out, since Wine opens through such a link and the refusal could not be
  // seen.
  for (const DirLink kind : {DirLink::Junction, DirLink::Symlink}) {
    SCOPED_TRACE(testing::nameOf(kind));
    TempTree t;
    t.file("d/child/inner/in.bin", 3);
    t.file("outside/inner/secret.bin", 999);
    Result<DirHandle> d = fs.openDir({}, t.path("d"));
    ASSERT_TRUE(d.ok());
    // This handle stays open during the swap, so the opens below start from the same folder that
    // was listed.
    Opened held(d.value());
    Listing l;
    ASSERT_TRUE(fs.listDir(held.Dir, t.path("d"), l, GiveUp()).ok());
    ASSERT_EQ(l.entries().size(), 1u);
    ASSERT_TRUE((*l.entries().begin()).IsDir);

    // The folder is emptied from the inside out, because RemoveDirectoryW removes only empty
    // folders.
    ASSERT_TRUE(DeleteFileW(win32::extendedPath(t.path("d/child/inner/in.bin")).c_str()));
    ASSERT_TRUE(RemoveDirectoryW(win32::extendedPath(t.path("d/child/inner")).c_str()));
    ASSERT_TRUE(RemoveDirectoryW(win32::extendedPath(t.path("d/child")).c_str()));
    if (!makeDirLink(kind, t.path("d/child"), t.path("outside"))) continue;
    ++made;
    // `inner` exists in the old folder and in the link's target alike, so only the refusal of the
    // link can make `child\inner` fail.
    for (const std::string rel : {"child", "child\\inner"}) {
      SCOPED_TRACE(rel);
      Result<DirHandle> dir = fs.openDir(held.Dir, rel);
      if (dir.ok()) fs.closeDir(dir.value());
      ASSERT_FALSE(dir.ok());
      EXPECT_EQ(dir.error().Text, openText(rel, kErrorStoppedOnSymlink));
    }
  }
  // Wine 8 makes neither: FSCTL_SET_REPARSE_POINT fails as not supported,
  // and CreateSymbolicLinkW answers success but makes nothing.
  if (made == 0) GTEST_SKIP() << "this system makes no junction or symbolic link";
}

TEST(Win32Status, ExistsAndMissing) {
  TempTree t;
  FileSystem& fs = realFileSystem();
  EXPECT_EQ(fs.status("/"), PathStatus::Exists);
  EXPECT_EQ(fs.status(t.root()), PathStatus::Exists);
  EXPECT_EQ(fs.status(t.path("nope")), PathStatus::Missing);
  // A path whose parent is missing too gets the same answer, although Windows has a separate error
  // code for that case.
  EXPECT_EQ(fs.status(t.path("nope/deeper")), PathStatus::Missing);
}

// Runs a whole replacement and returns the first error. On an early return the replacer is
// destroyed without a commit, which drops what was written so far.
Status replace(const std::string& path, std::string_view content) {
  Result<FileReplacer> r = FileReplacer::begin(path);
  if (!r) return r.error();
  if (Status s = r.value().write(content); !s) return s;
  return r.value().commit();
}

TEST(Win32Files, MakeDirsReadAndReplace) {
  TempTree t;
  ASSERT_TRUE(makeDirs(t.path("a/b/c"), 0750).ok());
  // Folders that already exist are a success, and so are a trailing backslash and a doubled slash
  // in the next two calls.
  EXPECT_TRUE(makeDirs(t.path("a/b/c"), 0750).ok());
  EXPECT_TRUE(makeDirs(t.path("a/b/c") + "\\", 0750).ok());
  EXPECT_TRUE(makeDirs(t.path("a") + "/b//c", 0750).ok());
  t.write("file", "x");
  const Status blocked = makeDirs(t.path("file/sub"), 0750);
  ASSERT_FALSE(blocked.ok());
  // The message names `file`, the element in the way, and not the `file/sub` that was asked for.
  EXPECT_EQ(blocked.error().Text, "mkdir " + t.path("file") + ": " + win32::systemMessage(ERROR_DIRECTORY));

  const Result<InputFile> missing = InputFile::open(t.path("none"));
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().Text, "open " + t.path("none") + ": " + win32::systemMessage(ERROR_FILE_NOT_FOUND));
  // The expected texts here are built with systemMessage too, so a blank message would match
  // itself. This check rules that out.
  EXPECT_NE(win32::systemMessage(ERROR_FILE_NOT_FOUND).find_first_not_of(' '), std::string::npos);

  {
    Result<FileReplacer> r = FileReplacer::begin(t.path("a/db.json"));
    ASSERT_TRUE(r.ok()) << r.error().Text;
    EXPECT_FALSE(r.value().inPlace());
    ASSERT_TRUE(r.value().write("first").ok());
    // Dropped without commit: nothing is left behind.
  }
  EXPECT_EQ(listPath(t.path("a")), (std::vector<Listed>{{"b", 0, true}}));
  ASSERT_TRUE(replace(t.path("a/db.json"), "old").ok());
  // The second call replaces a file that exists, which the first did not have to do.
  ASSERT_TRUE(replace(t.path("a/db.json"), "new").ok());
  EXPECT_EQ(t.read("a/db.json"), "new");
  EXPECT_EQ(listPath(t.path("a")), (std::vector<Listed>{{"b", 0, true}, {"db.json", 3, false}}));

  Result<InputFile> in = InputFile::open(t.path("a/db.json"));
  ASSERT_TRUE(in.ok());
  // Smaller than the content on purpose: the three bytes of `new` need at least two reads, and a
  // count of 0 then marks the end.
  char buf[2];
  std::string got;
  for (;;) {
    Result<std::size_t> n = in.value().read(buf, sizeof buf);
    ASSERT_TRUE(n.ok());
    if (n.value() == 0) break;
    got.append(buf, n.value());
  }
  EXPECT_EQ(got, "new");
}

TEST(Win32Files, AFailedReplaceKeepsTheOldFile) {
  TempTree t;
  t.write("db.json", "old");
  // Held open without leave to delete it: nothing can be renamed over it.
  const HANDLE held = CreateFileW(win32::extendedPath(t.path("db.json")).c_str(), GENERIC_READ,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  const Status s = replace(t.path("db.json"), "new");
  // Released before any assertion can return, as the open handle would also keep the tree from
  // being deleted.
  CloseHandle(held);
  ASSERT_FALSE(s.ok());
  // The rest of the temporary name is not known here, so the message is matched in two parts: its
  // start up to `.tmp-`, then the target path with the system's text.
  const std::string prefix = "rename " + t.path(".db.json.tmp-");
  EXPECT_EQ(s.error().Text.rfind(prefix, 0), 0u) << s.error().Text;
  EXPECT_NE(s.error().Text.find(" " + t.path("db.json") + ": " +
                                win32::systemMessage(static_cast<DWORD>(s.error().Code))),
            std::string::npos)
      << s.error().Text;
  EXPECT_EQ(t.read("db.json"), "old");
  // The temporary file is gone as well after the failed rename.
  EXPECT_EQ(listPath(t.root()), (std::vector<Listed>{{"db.json", 3, false}}));
}

// This test program again, started suspended so that it lives until ended.
PROCESS_INFORMATION startSuspended() {
  wchar_t self[MAX_PATH];
  const DWORD n = GetModuleFileNameW(nullptr, self, MAX_PATH);
  // The quotes keep a program path with spaces in one piece. Should the process ever be resumed,
  // the flag makes it list its tests and not run them.
  std::wstring command = L"\"" + std::wstring(self, n) + L"\" --gtest_list_tests";
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  // CreateProcessW may write into its command line, so it gets the string's own buffer and not a
  // constant. A null hProcess tells the caller that the start failed.
  if (!CreateProcessW(self, command.data(), nullptr, nullptr, FALSE, CREATE_SUSPENDED, nullptr,
                      nullptr, &si, &pi))
    pi.hProcess = nullptr;
  return pi;
}

void endProcess(const PROCESS_INFORMATION& pi) {
  TerminateProcess(pi.hProcess, 1);
  // TerminateProcess only starts the ending, so the wait makes sure that the process is really
  // gone when this returns.
  WaitForSingleObject(pi.hProcess, INFINITE);
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
}

// Sets the creation time of `path` to `seconds` ago.
bool makeOlder(const std::string& path, ULONGLONG seconds) {
  const HANDLE h = CreateFileW(win32::extendedPath(path).c_str(), FILE_WRITE_ATTRIBUTES, 0, nullptr,
                               OPEN_EXISTING, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  FILETIME now;
  GetSystemTimeAsFileTime(&now);
  ULARGE_INTEGER t;
  t.LowPart = now.dwLowDateTime;
  t.HighPart = now.dwHighDateTime;
  // A FILETIME counts 100 ns steps, 10 million a second, so an hour is 36000000000. Subtracting
  // from the joined 64-bit value carries any borrow into the high half.
  t.QuadPart -= seconds * 10000000ull;
  const FILETIME created{t.LowPart, t.HighPart};
  // The two null arguments leave the access and write times as they are.
  const bool set = SetFileTime(h, &created, nullptr, nullptr);
  CloseHandle(h);
  return set;
}

// Also false when the attributes cannot be read. The caller sets an age of 3600 seconds and asks
// for 3000, which leaves room for rounding and for the time the test takes.
bool isOlderThan(const std::string& path, ULONGLONG seconds) {
  WIN32_FILE_ATTRIBUTE_DATA a;
  if (!GetFileAttributesExW(win32::extendedPath(path).c_str(), GetFileExInfoStandard, &a))
    return false;
  FILETIME now;
  GetSystemTimeAsFileTime(&now);
  const auto ticks = [](const FILETIME& f) {
    return (ULONGLONG{f.dwHighDateTime} << 32) | f.dwLowDateTime;
  };
  // The seconds are added to the creation time and not taken from the current one, so the unsigned
  // arithmetic cannot go below zero.
  return ticks(a.ftCreationTime) + seconds * 10000000ull < ticks(now);
}

// A replacement also clears temporary files left behind for the same target. A file may go only
// when its name fits this target and this machine and its owner is known to be gone; each row
// breaks one of these conditions or meets them all.
TEST(Win32Files, RemovesOnlyWhatDeadProcessesLeft) {
  TempTree t;
  t.write("db.json", "old");
  // Suspended, so its id stays in use until endProcess is called after the replacement.
  const PROCESS_INFORMATION live = startSuspended();
  ASSERT_NE(live.hProcess, nullptr);
  const PROCESS_INFORMATION ended = startSuspended();
  ASSERT_NE(ended.hProcess, nullptr);
  endProcess(ended);
  const std::uint64_t dead = ended.dwProcessId;
  const std::string ofDead = tempFileName("db.json", dead);
  const std::string head = ".db.json.tmp-";
  // The eight characters after the head are taken as the machine's part of the name. Changing the
  // first of them, `0` to `1` or anything else to `0`, always gives a different tag with the rest
  // of the name intact.
  const std::string tag = ofDead.substr(head.size(), 8);
  const std::string otherMachine = head + (tag[0] == '0' ? "1" : "0") + tag.substr(1) +
                                   ofDead.substr(head.size() + 8);
  // This name and `reused` are built from the same id but must differ, as both files lie in the
  // folder with opposite outcomes. Only their creation times tell the two cases apart.
  const std::string ofLive = tempFileName("db.json", live.dwProcessId);
  // Made before the live process started: its id was another's then.
  const std::string reused = tempFileName("db.json", live.dwProcessId);
  // The row for `reused` must stay second, because its expectation is changed below as `cases[1]`.
  struct Case {
    std::string name;
    bool removed;
  } cases[] = {
      {ofDead, true},
      {reused, true},
      {tempFileName("db.json", GetCurrentProcessId()), false},
      {ofLive, false},
      {otherMachine, false},
      {tempFileName("other.json", dead), false},
      {ofDead + ".bak", false},
      {".db.json.tmp-0123456789abcdef", false},
      {"notes.txt", false},
  };
  for (const Case& c : cases) t.write(c.name, "left");
  t.dir(tempFileName("db.json", dead));
  ASSERT_TRUE(makeOlder(t.path(reused), 3600));
  // Wine keeps no creation time it is given: the file then looks made after
  // the process started, which proves nothing, so it stays.
  if (!isOlderThan(t.path(reused), 3000)) cases[1].removed = false;

  // The result is kept and checked only after the live process has been ended, so a failure here
  // does not leave that process behind.
  const Status replaced = replace(t.path("db.json"), "new");
  endProcess(live);
  ASSERT_TRUE(replaced.ok()) << replaced.error().Text;
  std::vector<std::string> got;
  for (const Listed& l : listPath(t.root())) got.push_back(l.Name);
  std::vector<std::string> want = {"db.json"};
  for (const Case& c : cases)
    if (!c.removed) want.push_back(c.name);
  // Names are looked up one by one, so the message shows which file is missing. The total further
  // down then catches anything unexpected.
  for (const std::string& n : want) EXPECT_NE(std::find(got.begin(), got.end(), n), got.end()) << n;
  for (const Case& c : cases) {
    if (c.removed) {
      EXPECT_EQ(std::find(got.begin(), got.end(), c.name), got.end()) << c.name;
    }
  }
  // The directory with a dead owner's name stays too.
  EXPECT_EQ(got.size(), want.size() + 1);
  EXPECT_EQ(t.read("db.json"), "new");
}

TEST(Win32Environment, HomeIsTheUserProfile) {
  // 32768 characters hold the longest value an environment variable can have, with its final zero.
  std::wstring old(32768, L'\0');
  // The call returns the length without the zero, or 0 when the variable is not set, which leaves
  // `old` empty.
  old.resize(GetEnvironmentVariableW(L"USERPROFILE", old.data(), static_cast<DWORD>(old.size())));
  SetEnvironmentVariableW(L"USERPROFILE", L"C:\\Users\\J\u00F6rg");
  // U+00F6 must arrive as the two UTF-8 bytes C3 B6.
  EXPECT_EQ(homeDirectory(), std::optional<std::string>("C:\\Users\\J\xC3\xB6rg"));
  SetEnvironmentVariableW(L"USERPROFILE", nullptr);
  EXPECT_EQ(homeDirectory(), std::nullopt);
  // The variable belongs to the whole process, so later tests need it back. A null value removes
  // it again when it had none before.
  SetEnvironmentVariableW(L"USERPROFILE", old.empty() ? nullptr : old.c_str());
}

TEST(Win32LocalTime, OffsetOfTheWindowsTimeZone) {
  const auto now = std::chrono::duration_cast<std::chrono::seconds>(
                       std::chrono::system_clock::now().time_since_epoch())
                       .count();
  TIME_ZONE_INFORMATION tz{};
  const DWORD mode = GetTimeZoneInformation(&tz);
  // The bias is in minutes and is what must be added to local time to get UTC, so its sign is
  // opposite to the offset's. An hour east of UTC, Bias is -60 and the offset 3600; with a
  // DaylightBias of -60 the sum is -120 and the offset 7200.
  LONG bias = tz.Bias;
  // At most one of the two extra biases applies. A zone without daylight time reports neither mode
  // and keeps the plain bias.
  if (mode == TIME_ZONE_ID_DAYLIGHT) bias += tz.DaylightBias;
  if (mode == TIME_ZONE_ID_STANDARD) bias += tz.StandardBias;
  EXPECT_EQ(localOffsetSeconds(now), -bias * 60);
  // Before the system's calendar begins there is no rule to apply.
  EXPECT_EQ(localOffsetSeconds(-20000000000), 0);
}

// Calls the handler directly, so no real console event is needed. The events that must keep their
// default come first, while the count is still zero.
TEST(Win32Interrupt, CtrlCWakesTheWatcherOnceOtherEventsKeepTheirDefault) {
  std::promise<void> woke;
  std::atomic<int> calls{0};
  ASSERT_TRUE(startInterruptWatcher([&] {
                // Only the first call sets the promise, as setting it twice would throw. A surplus
                // call then shows in the count and not as an exception inside the callback.
                if (calls.fetch_add(1) == 0) woke.set_value();
              }).ok());
  for (DWORD other : {DWORD{CTRL_BREAK_EVENT}, DWORD{CTRL_CLOSE_EVENT}, DWORD{CTRL_LOGOFF_EVENT},
                      DWORD{CTRL_SHUTDOWN_EVENT}}) {
    SCOPED_TRACE(other);
    EXPECT_FALSE(consoleEventHandler(other));
  }
  EXPECT_EQ(calls.load(), 0);
  EXPECT_TRUE(consoleEventHandler(CTRL_C_EVENT));
  // The limit turns a wake-up that never comes into a failure and not an endless wait.
  ASSERT_EQ(woke.get_future().wait_for(std::chrono::seconds(30)), std::future_status::ready);
  // Later presses are absorbed and call nothing more.
  EXPECT_TRUE(consoleEventHandler(CTRL_C_EVENT));
  EXPECT_TRUE(consoleEventHandler(CTRL_C_EVENT));
  EXPECT_EQ(calls.load(), 1);
}

}  // namespace
}  // namespace heftscan
