// The Windows variants of the platform sources, on real temp trees.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <string>
#include <vector>

#include "platform/environment.h"
#include "platform/files.h"
#include "platform/filesystem.h"
#include "platform/filesystem_win32.h"
#include "platform/interrupt.h"
#include "platform/interrupt_win32.h"
#include "platform/local_time.h"
#include "platform/win32.h"
#include "support/temp_tree.h"

namespace heftscan {
namespace {

using testing::TempTree;

struct Listed {
  std::string Name;
  std::int64_t Size;
  bool IsDir;
  friend bool operator==(const Listed&, const Listed&) = default;
};

// Opens, lists and closes `path` in one go. The names are copied into strings so that the result
// outlives the Listing. A failed open yields an empty result and puts its error in `end`, which is
// also where a listing error goes.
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
  fs.closeDir(dir.value());
  for (const DirEntry& e : l.entries()) got.push_back(Listed{std::string(e.Name), e.Size, e.IsDir});
  if (end) *end = r;
  return got;
}

// Creates `name` (UTF-16, any units) below `dir` as a file of `size` bytes.
bool createWide(const std::string& dir, const std::wstring& name, std::int64_t size) {
  const std::wstring p = win32::extendedPath(dir) + L"\\" + name;
  const HANDLE h = CreateFileW(p.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  LARGE_INTEGER at;
  at.QuadPart = size;
  // Moving the end of the file sets the listed size without writing any data.
  SetFilePointerEx(h, at, nullptr, FILE_BEGIN);
  SetEndOfFile(h);
  CloseHandle(h);
  return true;
}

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
  ASSERT_TRUE(createWide(t.path("d"), std::wstring(250, L'n'), 15));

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

// A lone 0xD800 has no UTF-8 form. U+FFFD takes its place as the bytes EF BF BD, so the name lists
// as five bytes and its neighbours are kept.
TEST(Win32ListDir, AnUnpairedSurrogateIsShownAsReplacement) {
  TempTree t;
  t.dir("d");
  // Not every file system takes such a name; where one does, it lists as U+FFFD.
  if (!createWide(t.path("d"), std::wstring{L'x', wchar_t(0xD800), L'y'}, 3))
    GTEST_SKIP() << "this file system takes no unpaired surrogate";
  const std::vector<Listed> got = listPath(t.path("d"));
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].Name, "x\xEF\xBF\xBDy");
}

// The attributes alone cannot decide: a directory with the reparse bit appears below with both
// answers, and the tag tells them apart. Links and junctions lead to another place and count as
// files; the cloud folder holds its own content and stays a directory.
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
      {kReparse, IO_REPARSE_TAG_DEDUP, false},
  };
  for (const auto& c : cases) {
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
  // Starts with one name and adds 59, so rel has 60 levels and 20 + 59 * 21 = 1259 characters.
  for (int i = 1; i < 60; ++i) rel += "\\" + name;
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

// A failure and a listing told to stop look alike in the entries, both empty; only the result
// tells them apart, an error for one and GaveUp for the other.
TEST(Win32ListDir, FailuresAndGivingUpLeaveNoEntries) {
  TempTree t;
  t.file("plain", 5);
  for (int i = 0; i < 10; ++i) t.file("d/f" + std::to_string(i), i);
  FileSystem& fs = realFileSystem();
  for (const std::string& p : {t.path("plain"), t.path("missing"), std::string()}) {
    SCOPED_TRACE(p);
    Result<ListEnd> end = ListEnd::Complete;
    EXPECT_TRUE(listPath(p, &end).empty());
    EXPECT_FALSE(end.ok());
  }

  Result<DirHandle> dir = fs.openDir({}, t.path("d"));
  ASSERT_TRUE(dir.ok());
  Listing l;
  l.add("stale", 1, false);
  int asked = 0;
  // True at the third question. The exact count below shows that the listing does not ask again
  // once told to stop.
  auto afterThree = [&] { return ++asked == 3; };
  Result<ListEnd> end = fs.listDir(dir.value(), t.path("d"), l, GiveUp(afterThree));
  fs.closeDir(dir.value());
  ASSERT_TRUE(end.ok());
  EXPECT_EQ(end.value(), ListEnd::GaveUp);
  EXPECT_EQ(asked, 3);
  EXPECT_TRUE(l.entries().empty());
}

// The last two cases differ for Windows, which has one error for a missing file and another for a
// missing folder on the way; both must come out as Missing.
TEST(Win32Status, ExistsAndMissing) {
  TempTree t;
  FileSystem& fs = realFileSystem();
  EXPECT_EQ(fs.status("/"), PathStatus::Exists);
  EXPECT_EQ(fs.status(t.root()), PathStatus::Exists);
  EXPECT_EQ(fs.status(t.path("nope")), PathStatus::Missing);
  EXPECT_EQ(fs.status(t.path("nope/deeper")), PathStatus::Missing);
}

// Runs one whole replacement and returns the first error. Leaving before commit destroys the
// replacer, which then drops what it wrote and keeps the old file.
Status replace(const std::string& path, std::string_view content) {
  Result<FileReplacer> r = FileReplacer::begin(path);
  if (!r) return r.error();
  if (Status s = r.value().write(content); !s) return s;
  return r.value().commit();
}

TEST(Win32Files, MakeDirsReadAndReplace) {
  TempTree t;
  ASSERT_TRUE(makeDirs(t.path("a/b/c"), 0750).ok());
  EXPECT_TRUE(makeDirs(t.path("a/b/c"), 0750).ok());
  EXPECT_TRUE(makeDirs(t.path("a/b/c") + "\\", 0750).ok());
  EXPECT_TRUE(makeDirs(t.path("a") + "/b//c", 0750).ok());
  t.write("file", "x");
  const Status blocked = makeDirs(t.path("file/sub"), 0750);
  ASSERT_FALSE(blocked.ok());
  // The error names "file", the element that blocks the way, not the whole path asked for.
  EXPECT_EQ(blocked.error().Text, "mkdir " + t.path("file") + ": " + win32::systemMessage(ERROR_DIRECTORY));

  const Result<InputFile> missing = InputFile::open(t.path("none"));
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().Text, "open " + t.path("none") + ": " + win32::systemMessage(ERROR_FILE_NOT_FOUND));
  // The expected texts above come from systemMessage too, so they would match even if it returned
  // nothing; this makes sure that it returns text.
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
  ASSERT_TRUE(replace(t.path("a/db.json"), "new").ok());
  EXPECT_EQ(t.read("a/db.json"), "new");
  EXPECT_EQ(listPath(t.path("a")), (std::vector<Listed>{{"b", 0, true}, {"db.json", 3, false}}));

  Result<InputFile> in = InputFile::open(t.path("a/db.json"));
  ASSERT_TRUE(in.ok());
  // Two bytes cannot hold "new", so the loop needs more than one read, and a read of 0 bytes ends
  // it.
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

// The rename is the step that fails here, after the new content has been written, so this covers
// the cleanup of a complete temporary.
TEST(Win32Files, AFailedReplaceKeepsTheOldFile) {
  TempTree t;
  t.write("db.json", "old");
  // Held open without leave to delete it: nothing can be renamed over it.
  const HANDLE held = CreateFileW(win32::extendedPath(t.path("db.json")).c_str(), GENERIC_READ,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  const Status s = replace(t.path("db.json"), "new");
  CloseHandle(held);
  ASSERT_FALSE(s.ok());
  // The temporary's name ends in a part that varies, so the text is checked up to there and then
  // again from the target's path on.
  const std::string prefix = "rename " + t.path(".db.json.tmp-");
  EXPECT_EQ(s.error().Text.rfind(prefix, 0), 0u) << s.error().Text;
  // The message is built from the returned code, so the test does not depend on which error
  // Windows picks.
  EXPECT_NE(s.error().Text.find(" " + t.path("db.json") + ": " +
                                win32::systemMessage(static_cast<DWORD>(s.error().Code))),
            std::string::npos)
      << s.error().Text;
  EXPECT_EQ(t.read("db.json"), "old");
  EXPECT_EQ(listPath(t.root()), (std::vector<Listed>{{"db.json", 3, false}}));
}

TEST(Win32Environment, HomeIsTheUserProfile) {
  // The longest value a variable can have fits, so one call is enough. It returns the length
  // without the final NUL, or 0 for an unset variable, and resize cuts the string to that.
  std::wstring old(32768, L'\0');
  old.resize(GetEnvironmentVariableW(L"USERPROFILE", old.data(), static_cast<DWORD>(old.size())));
  SetEnvironmentVariableW(L"USERPROFILE", L"C:\\Users\\J\u00F6rg");
  EXPECT_EQ(homeDirectory(), std::optional<std::string>("C:\\Users\\J\xC3\xB6rg"));
  SetEnvironmentVariableW(L"USERPROFILE", nullptr);
  EXPECT_EQ(homeDirectory(), std::nullopt);
  SetEnvironmentVariableW(L"USERPROFILE", old.empty() ? nullptr : old.c_str());
}

TEST(Win32LocalTime, OffsetOfTheWindowsTimeZone) {
  const auto now = std::chrono::duration_cast<std::chrono::seconds>(
                       std::chrono::system_clock::now().time_since_epoch())
                       .count();
  TIME_ZONE_INFORMATION tz{};
  const DWORD mode = GetTimeZoneInformation(&tz);
  // Bias counts the minutes to add to local time to reach UTC, so east is negative: -60 with a
  // DaylightBias of -60 gives -120, and an expected offset of 7200 seconds. In a zone without
  // daylight saving neither part is added.
  LONG bias = tz.Bias;
  if (mode == TIME_ZONE_ID_DAYLIGHT) bias += tz.DaylightBias;
  if (mode == TIME_ZONE_ID_STANDARD) bias += tz.StandardBias;
  EXPECT_EQ(localOffsetSeconds(now), -bias * 60);
  // Before the system's calendar begins there is no rule to apply.
  EXPECT_EQ(localOffsetSeconds(-20000000000), 0);
}

// Calls the handler directly in place of real key presses. The event behind it stays set for the
// rest of the process, so a watcher started by a later test would call back at once.
TEST(Win32Interrupt, CtrlCWakesTheWatcherOnceOtherEventsKeepTheirDefault) {
  std::promise<void> woke;
  std::atomic<int> calls{0};
  startInterruptWatcher([&] {
    // A second set_value would throw in the watcher's thread and end the process; with this guard
    // a surplus call only raises the count.
    if (calls.fetch_add(1) == 0) woke.set_value();
  });
  for (DWORD other : {DWORD{CTRL_BREAK_EVENT}, DWORD{CTRL_CLOSE_EVENT}, DWORD{CTRL_LOGOFF_EVENT},
                      DWORD{CTRL_SHUTDOWN_EVENT}}) {
    SCOPED_TRACE(other);
    EXPECT_FALSE(consoleEventHandler(other));
  }
  EXPECT_EQ(calls.load(), 0);
  EXPECT_TRUE(consoleEventHandler(CTRL_C_EVENT));
  // The callback runs on another thread, so the test waits for it, with a limit so that a watcher
  // that never wakes is a failure and not a hang.
  ASSERT_EQ(woke.get_future().wait_for(std::chrono::seconds(30)), std::future_status::ready);
  // Later presses are absorbed and call nothing more.
  EXPECT_TRUE(consoleEventHandler(CTRL_C_EVENT));
  EXPECT_TRUE(consoleEventHandler(CTRL_C_EVENT));
  EXPECT_EQ(calls.load(), 1);
}

}  // namespace
}  // namespace heftscan
