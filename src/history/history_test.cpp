/*
 * Tests the history from path choice through save and load to the elapsed-time text, on real files
 * in temporary folders. Most save tests write with a fixed time, compare the file's exact text or
 * load it again, and look sizes up by path. Time zone, umask, file size limit and signal handling
 * belong to the whole process, so tests that change them put them back. Failure cases check both
 * the reported error and that what was on disk before is still there.
 */
#include "history/history.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <time.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include "support/history_text.h"
#include "support/lookups.h"
#include "support/temp_tree.h"
#include "support/umask_guard.h"

namespace heftscan {
namespace {

using std::chrono::system_clock;
using testing::entryCount;
using testing::historyDocument;
using testing::loadHistoryAt;
using testing::TempTree;
using testing::UmaskGuard;

// This is 2024-02-29T12:34:56.12Z, the moment behind the timestamps expected below. The 120 ms
// show that a fraction is kept and written without its trailing zero.
const system_clock::time_point kSavedAt{std::chrono::seconds(1709210096) +
                                        std::chrono::milliseconds(120)};

// Sets the local time zone for the test's duration.
class TimeZoneGuard {
 public:
  // tzset makes the C library take up the new TZ at once. The old value is copied because setenv
  // may invalidate the pointer getenv returned.
  explicit TimeZoneGuard(const char* tz) {
    if (const char* old = std::getenv("TZ")) old_ = old;
    ::setenv("TZ", tz, 1);
    ::tzset();
  }
  // A variable that was unset is unset again rather than left empty. Nested guards unwind in
  // reverse order, so each one restores what the guard outside it had set.
  ~TimeZoneGuard() {
    if (old_) {
      ::setenv("TZ", old_->c_str(), 1);
    } else {
      ::unsetenv("TZ");
    }
    ::tzset();
  }
  TimeZoneGuard(const TimeZoneGuard&) = delete;
  TimeZoneGuard& operator=(const TimeZoneGuard&) = delete;

 private:
  std::optional<std::string> old_;
};

// The paths hold characters that text formats tend to escape: an ampersand, angle brackets, a
// two-byte character and a newline. The skipped record has no size assigned, yet it is expected in
// the saved file like the others.
std::vector<FolderSize> sampleFolders() {
  std::vector<FolderSize> list(4);
  list[0].Path = "/data";
  list[0].Size = 5000;
  list[1].Path = "/data/a&b <x>";
  list[1].Size = 3000;
  list[2].Path = "/data/skipped";
  list[2].Skipped = true;
  list[3].Path = "/data/caf\xc3\xa9\n";
  list[3].Size = 7;
  return list;
}

// The mask drops the file type bits and keeps the permissions along with the setuid, setgid and
// sticky bits.
mode_t modeOf(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  return st.st_mode & 07777;
}

TEST(GetDbPath, HomeOrCurrentFolder) {
  struct Case {
    std::optional<std::string> home;
    const char* path;
  } cases[] = {
      {std::nullopt, "./heftscan-db.json"},     {"", "./heftscan-db.json"},
      {"/home/u", "/home/u/.heftscan/db.json"}, {"/home/u/", "/home/u/.heftscan/db.json"},
      {"/", "/.heftscan/db.json"},              {"rel/dir", "rel/dir/.heftscan/db.json"},
      {"../up", "../up/.heftscan/db.json"},
      // As given: which folder ".." leads to, through a link, is the system's.
      {"/a/lnk/..", "/a/lnk/../.heftscan/db.json"},
      {"//home//u/.", "//home//u/./.heftscan/db.json"},
      {".", "./.heftscan/db.json"},
      {"a/..", "a/../.heftscan/db.json"},
  };
  // A trailing slash on the home does not double the separator, while "//", "." and ".." inside it
  // come through untouched.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(getDbPath(c.home), c.path);
  }
}

// With a umask of 0 the modes on disk are exactly those the code asked for: 0750 for the folder
// and 0666 for the file. POSIX zone strings count westward, so "XST-05:30" lies east of UTC and
// 12:34:56 is written as 18:04:56+05:30.
TEST(SaveCurrentData, WritesEveryRecordAndReadsBack) {
  TempTree home;
  UmaskGuard mask(0);
  TimeZoneGuard tz("XST-05:30");
  const std::string dbPath = getDbPath(home.root());
  const auto folders = sampleFolders();
  const Status saved = saveCurrentData(dbPath, folders, PrevData{}, kSavedAt);
  ASSERT_TRUE(saved.ok()) << saved.error().Text;

  EXPECT_EQ(modeOf(home.path(".heftscan")), 0750u);
  EXPECT_EQ(modeOf(dbPath), 0666u);
  EXPECT_EQ(home.read(".heftscan/db.json"),
            historyDocument("2024-02-29T18:04:56.12+05:30", folders));

  const LoadedHistory h = loadHistoryAt(dbPath);
  EXPECT_EQ(h.Timestamp, toWallTime(kSavedAt));
  EXPECT_EQ(entryCount(h.Sizes), 4u);
  // Looking up the path with the newline and the accented letter shows that escaping is undone on
  // reading.
  for (const FolderSize& f : folders)
    EXPECT_EQ(h.Sizes.find(f.Path), std::optional<std::int64_t>(f.Size)) << f.Path;

  // A later save replaces the history, in UTC with "Z".
  TimeZoneGuard utc("UTC0");
  ASSERT_TRUE(saveCurrentData(dbPath, {folders[0]}, PrevData{}, kSavedAt + std::chrono::hours(1)).ok());
  EXPECT_EQ(home.read(".heftscan/db.json"),
            historyDocument("2024-02-29T13:34:56.12Z", {folders[0]}));
  EXPECT_EQ(entryCount(loadHistoryAt(dbPath).Sizes), 1u);
}

// The file cannot hold these bytes as they are, since each invalid one is stored as U+FFFD. A
// lookup with the original bytes must still find the entry.
TEST(SaveCurrentData, PathsWithInvalidBytesFindTheirSavedSize) {
  TempTree home;
  const std::string dbPath = getDbPath(home.root());
  std::vector<FolderSize> folders(6);
  const char* paths[] = {"/d/caf\xe9",        "/d/\xff\xfe-x", "/d/cut\xe2\x82",
                         "/d/\xc0\xaf/over", "/d/\xed\xa0\x80", "/d/ok\xc3\xa9"};
  for (std::size_t i = 0; i < folders.size(); ++i) {
    folders[i].Path = paths[i];
    // Sizes run from 100 down to 95, all different, so a lookup that landed on another path's
    // entry would show.
    folders[i].Size = static_cast<std::int64_t>(100 - i);
  }
  ASSERT_TRUE(saveCurrentData(dbPath, folders, PrevData{}, kSavedAt).ok());
  const LoadedHistory h = loadHistoryAt(dbPath);
  ASSERT_EQ(entryCount(h.Sizes), folders.size());
  for (const FolderSize& f : folders) {
    SCOPED_TRACE(f.Path);
    EXPECT_EQ(h.Sizes.find(f.Path), std::optional<std::int64_t>(f.Size));
  }

  // Two names that differ only in such bytes are stored alike: the later
  // entry of the file is the size both find.
  folders = {folders[0], folders[0]};
  // 0xe8 and 0xe9 are each a cut-off lead byte here, so both paths are stored as "/d/caf" followed
  // by one U+FFFD. The two records collapse into one entry on loading, and 7 replaces 100.
  folders[1].Path = "/d/caf\xe8";
  folders[1].Size = 7;
  ASSERT_TRUE(saveCurrentData(dbPath, folders, PrevData{}, kSavedAt).ok());
  EXPECT_NE(home.read(".heftscan/db.json").find("\"/d/caf\\ufffd\""), std::string::npos);
  const LoadedHistory both = loadHistoryAt(dbPath);
  EXPECT_EQ(entryCount(both.Sizes), 1u);
  EXPECT_EQ(both.Sizes.find("/d/caf\xe9"), std::optional<std::int64_t>(7));
  EXPECT_EQ(both.Sizes.find("/d/caf\xe8"), std::optional<std::int64_t>(7));
}

TEST(SaveCurrentData, FailedWriteKeepsTheOldHistory) {
  TempTree home;
  const std::string dbPath = getDbPath(home.root());
  ASSERT_TRUE(saveCurrentData(dbPath, sampleFolders(), PrevData{}, kSavedAt).ok());
  const std::string before = home.read(".heftscan/db.json");

  // Each path takes at least 47 bytes, so 5000 of them come to over 235,000 bytes, far past the
  // 4096-byte limit set below.
  std::vector<FolderSize> big(5000);
  for (std::size_t i = 0; i < big.size(); ++i)
    big[i].Path = "/data/" + std::string(40, 'x') + std::to_string(i);
  // Writes past the file size limit fail with EFBIG, even for root.
  struct rlimit old {};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
  struct rlimit small = old;
  // Only the soft limit is lowered; the hard limit stays, so the process may raise it again
  // without privileges.
  small.rlim_cur = 4096;
  // By default SIGXFSZ ends the process. Ignoring it lets the write return EFBIG instead.
  auto* oldHandler = ::signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  // The limit and the handler are restored straight after this call, before any ASSERT can leave
  // the test, or later writes by the same process would fail too.
  const Status failed = saveCurrentData(dbPath, big, PrevData{}, kSavedAt + std::chrono::hours(1));
  ::setrlimit(RLIMIT_FSIZE, &old);
  ::signal(SIGXFSZ, oldHandler);

  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error().Code, EFBIG);
  // The new file has no name yet where the system allows; else a temporary one.
  const std::string& text = failed.error().Text;
  // rfind with position 0 tests for a prefix only, since the path is followed by the system's
  // message.
  EXPECT_TRUE(text.rfind("write " + dbPath + ": ", 0) == 0 ||
              text.rfind("write " + home.path(".heftscan/.db.json.tmp-"), 0) == 0)
      << text;
  EXPECT_NE(failed.error().Text.find(": File too large"), std::string::npos) << failed.error().Text;
  EXPECT_EQ(home.read(".heftscan/db.json"), before);
  const LoadedHistory h = loadHistoryAt(dbPath);
  EXPECT_EQ(entryCount(h.Sizes), 4u);
  EXPECT_EQ(h.Timestamp, toWallTime(kSavedAt));
  // No temporary file is left behind.
  EXPECT_EQ(::rmdir(home.path(".heftscan").c_str()), -1);
  // rmdir works only on an empty folder. It failed above because of db.json; its success once that
  // is unlinked proves nothing else was there.
  ASSERT_EQ(::unlink(dbPath.c_str()), 0);
  EXPECT_EQ(::rmdir(home.path(".heftscan").c_str()), 0);
}

FolderSize entry(std::string path, std::int64_t size, bool measured = true) {
  FolderSize f;
  f.Path = std::move(path);
  f.Size = size;
  f.Measured = measured;
  return f;
}

// An unmeasured record takes its old size, and old entries below it are carried over, but nothing
// else from the previous history is. "/other" therefore disappears: it lies under no unmeasured
// record.
TEST(SaveCurrentData, WhatWasNotMeasuredKeepsThePreviousHistory) {
  TempTree home;
  TimeZoneGuard utc("UTC0");
  const std::string dbPath = getDbPath(home.root());
  const std::vector<FolderSize> whole = {entry("/r/a", 900), entry("/r/b", 500),
                                         entry("/r/b/x", 40),  entry("/r", 7),
                                         entry("/r/b/y", 0),   entry("/other", 3)};
  ASSERT_TRUE(saveCurrentData(dbPath, whole, PrevData{}, kSavedAt).ok());
  const LoadedHistory before = loadHistoryAt(dbPath);

  // Stopped after /r and /r/a: /r/b was queued and never read.
  const std::vector<FolderSize> partial = {entry("/r/a", 1000), entry("/r", 7),
                                           entry("/r/b", 0, false)};
  // The record for /r/b says 0 but is unmeasured, so 500 is written, and its children return with
  // 40 and 0. The expected document stays in descending order of size, which puts /r with 7
  // between the two children.
  ASSERT_TRUE(saveCurrentData(dbPath, partial, before.Sizes, kSavedAt, PathStyle::Posix).ok());
  EXPECT_EQ(home.read(".heftscan/db.json"),
            historyDocument("2024-02-29T12:34:56.12Z",
                            {entry("/r/a", 1000), entry("/r/b", 500), entry("/r/b/x", 40),
                             entry("/r", 7), entry("/r/b/y", 0)}));

  // A run that measured everything is saved as it is.
  const LoadedHistory after = loadHistoryAt(dbPath);
  // Here /r/b is measured as 0, so the earlier 500 must not come back, and neither may its
  // children.
  const std::vector<FolderSize> complete = {entry("/r/a", 1), entry("/r", 0), entry("/r/b", 0)};
  ASSERT_TRUE(saveCurrentData(dbPath, complete, after.Sizes, kSavedAt, PathStyle::Posix).ok());
  EXPECT_EQ(home.read(".heftscan/db.json"), historyDocument("2024-02-29T12:34:56.12Z", complete));
}

// An offset that "+hh:mm" cannot hold would be read back as another time,
// or rejected with the whole history.
TEST(SaveCurrentData, ATimeZoneBeyondWhatTheTextHoldsIsSavedInUtc) {
  // The first two zones are a full 24 hours east and west of UTC, and the third has an offset with
  // seconds. Each must load as Read with the very moment that was saved.
  for (const char* zone : {"XXX-24", "XXX+24", "XXX-05:30:15"}) {
    SCOPED_TRACE(zone);
    TempTree home;
    TimeZoneGuard tz(zone);
    const std::string dbPath = getDbPath(home.root());
    ASSERT_TRUE(saveCurrentData(dbPath, sampleFolders(), PrevData{}, kSavedAt).ok());
    const LoadedHistory h = loadHistoryAt(dbPath);
    EXPECT_EQ(h.State, HistoryState::Read);
    EXPECT_EQ(h.Timestamp, toWallTime(kSavedAt));
    EXPECT_EQ(timeSinceLastScan(h, kSavedAt), "\nTime since last scan: 0s\n");
  }
}

// A regular file stands where the home folder should be, so the save fails while making folders,
// and the file's content must survive.
TEST(SaveCurrentData, FolderThatCannotBeMade) {
  TempTree t;
  t.write("home", "a file, not a folder");
  const Status s = saveCurrentData(getDbPath(t.path("home")), sampleFolders(), PrevData{}, kSavedAt);
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(s.error().Text, "mkdir " + t.path("home") + ": Not a directory");
  EXPECT_EQ(t.read("home"), "a file, not a folder");
}

TEST(LoadPreviousData, AbsentRejectedOrRefusedIsEmpty) {
  TempTree t;
  t.dir("dir.json");
  t.write("null.json", "null");
  // The size is a fraction, and the next document lacks its closing brackets. Both are rejected
  // whole, so the valid entry in the cut one is not kept either.
  t.write("bad.json", R"({"entries":[{"path":"/a","size":1.5}]})");
  t.write("cut.json", R"({"timestamp":"2024-02-29T12:34:56Z","entries":[{"path":"/a","size":1})");
  t.write("bom.json", "\xEF\xBB\xBF{}");
  t.write("empty.json", "");
  ASSERT_EQ(::mkfifo(t.path("fifo.json").c_str(), 0600), 0);
  // A writer held open: a blocking read would wait for good.
  const int writer = ::open(t.path("fifo.json").c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(writer, 0);
  ASSERT_EQ(::write(writer, "{}", 2), 2);
  struct Case {
    const char* name;
    HistoryState state;
  } cases[] = {
      {"missing.json", HistoryState::Absent}, {"null.json", HistoryState::Read},
      {"bad.json", HistoryState::Rejected},   {"cut.json", HistoryState::Rejected},
      {"bom.json", HistoryState::Rejected},   {"empty.json", HistoryState::Rejected},
      {"dir.json", HistoryState::Refused},    {"fifo.json", HistoryState::Refused},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const LoadedHistory h = loadHistoryAt(t.path(c.name));
    EXPECT_EQ(entryCount(h.Sizes), 0u);
    EXPECT_FALSE(h.Timestamp.has_value());
    EXPECT_EQ(h.State, c.state);
    EXPECT_EQ(h.RefusedWhy, c.state == HistoryState::Refused
                                ? t.path(c.name) + " is not a regular file"
                                : std::string());
    // An incomplete run is held back only by Rejected. Absent, Read and Refused all let it save,
    // and a complete run may save over any state.
    EXPECT_EQ(maySaveOver(h, false), c.state != HistoryState::Rejected);
    EXPECT_TRUE(maySaveOver(h, true));
  }
  ::close(writer);

  // The zero time keeps the sizes but gives no timestamp.
  t.write("zero.json",
          R"({"timestamp":"0001-01-01T00:00:00Z","entries":[{"path":"/a","size":1}]})");
  const LoadedHistory zero = loadHistoryAt(t.path("zero.json"));
  EXPECT_EQ(zero.Sizes.find("/a"), std::optional<std::int64_t>(1));
  EXPECT_FALSE(zero.Timestamp.has_value());
  EXPECT_EQ(timeSinceLastScan(zero, kSavedAt), "");
}

TEST(TimeSinceLastScan, OnlyWithATimestamp) {
  LoadedHistory h;
  EXPECT_EQ(timeSinceLastScan(h, kSavedAt), "");
  h.Timestamp = toWallTime(kSavedAt);
  EXPECT_EQ(timeSinceLastScan(h, kSavedAt), "\nTime since last scan: 0s\n");
  // 3,723,500 ms is 1h2m3.5s, and the half second rounds up to 4s.
  EXPECT_EQ(timeSinceLastScan(h, kSavedAt + std::chrono::milliseconds(3723500)),
            "\nTime since last scan: 1h2m4s\n");
  // A clock set back since the last save gives a negative duration rather than zero or an empty
  // text.
  EXPECT_EQ(timeSinceLastScan(h, kSavedAt - std::chrono::seconds(45)),
            "\nTime since last scan: -45s\n");
  // This is the last second of the year 9999. Divided by 3600 it gives 70389527 hours with 3599
  // seconds over, which is the 59m59s expected, negative because the scan time is the epoch.
  h.Timestamp = WallTime{253402300799, 0};  // beyond what a time_point holds
  EXPECT_EQ(timeSinceLastScan(h, system_clock::time_point{}),
            "\nTime since last scan: -70389527h59m59s\n");
}

}  // namespace
}  // namespace heftscan
