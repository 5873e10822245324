// The history file across runs of the built binary.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <map>
#include <random>
#include <regex>
#include <set>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/path.h"
#include "history/history.h"
#include "history/timestamp.h"
#include "output/colors.h"
#include "support/dir_names.h"
#include "support/lookups.h"
#include "support/process.h"
#include "support/run_output.h"
#include "support/temp_tree.h"

namespace heftscan {
namespace {

using testing::interruptAfterOutput;
using testing::joinClean;
using testing::loadHistoryAt;
using testing::namesIn;
using testing::reportRow;
using testing::runHeftscanBinary;
using testing::shareText;
using testing::TempTree;
using testing::withHome;
using testing::withoutProgressLine;

// The expected text has no progress line, since callers take that out of the real output first;
// only the newlines around it remain. `root` appears as it was passed, not cleaned.
std::string announcementAndHeader(const std::string& root, int top) {
  return "Scanning '" + root + "'...\n\n\nTop " + std::to_string(top) +
         " largest directories in '" + root + "':\n";
}

// The report of a tree whose only file, of `size` text, is in `dir`, with
// the default top.
std::string reportOfOneDir(const std::string& root, const std::string& dir,
                           const std::string& size, const std::string& shares) {
  // The row of `dir` uses the cleaned root, the last row uses `root` as passed. The root has no
  // file of its own, so it closes the report with 0 KB.
  return announcementAndHeader(root, 15) +
         reportRow(size, joinClean(cleanPath(root), dir), "", shares) +
         reportRow("0 KB", root, "", "No files");
}

// `out` without its progress line and without the time since the last scan
// at its end, which must be there, match `value` and be the last line.
std::string withoutTimeSince(const std::string& out, const std::string& value) {
  // `value` goes in as a regular expression, so callers pass a pattern such as "[0-9]+s", not a
  // fixed time.
  const std::regex line("\nTime since last scan: " + value + "\n$");
  std::smatch m;
  EXPECT_TRUE(std::regex_search(out, m, line)) << out;
  // The match starts at the newline before "Time", so the cut keeps the newline that ends the last
  // row. Without a match the full output is kept, and the caller's comparison then shows it.
  const std::string cut = m.empty() ? out : out.substr(0, static_cast<std::size_t>(m.position(0)));
  return withoutProgressLine(cut).value_or("no progress line in: " + cut);
}

// The history file with its timestamp, which must be RFC 3339, replaced by "T".
std::string withoutTimestamp(const std::string& db) {
  const std::string head = "{\n  \"timestamp\": \"";
  // `head` ends just where the timestamp value starts, so the first quote from there on closes the
  // value.
  const std::size_t end = db.find('"', head.size());
  // The text returned here can't equal a historyFile() result, so the caller's comparison fails
  // and prints the file.
  if (db.rfind(head, 0) != 0 || end == std::string::npos) return "no timestamp in: " + db;
  EXPECT_TRUE(parseTimestamp(db.substr(head.size(), end - head.size())).has_value()) << db;
  return head + "T" + db.substr(end);
}

// Neither a comma nor a newline ends the entry; callers join entries with ",\n". The path is not
// escaped, so it must hold no quote or backslash.
std::string entry(const std::string& path, std::int64_t size) {
  return "    {\n      \"path\": \"" + path + "\",\n      \"size\": " + std::to_string(size) +
         "\n    }";
}

// The "T" is what withoutTimestamp() leaves in place of the real time.
std::string historyFile(const std::string& entries) {
  return "{\n  \"timestamp\": \"T\",\n  \"entries\": [\n" + entries + "\n  ]\n}\n";
}

TEST(E2eHistory, SecondRunShowsChangesAndTheTimeSince) {
  TempTree t;
  // The home is a tree of its own, so the history written between the runs does not show up in the
  // scanned tree.
  TempTree home;
  t.file("big/clip.mp4", 3 << 20);
  t.file("same/a.txt", 2 << 20);
  const std::string root = t.root();
  const std::string big = joinClean(cleanPath(root), "big");
  const std::string same = joinClean(cleanPath(root), "same");
  const std::string video = shareText("100.00%", kMagenta, "Video");
  const std::string document = shareText("100.00%", kYellow, "Document");

  // The new home holds no history, so this output must have neither change texts nor a time line.
  // The top of 100 leaves room for all three directories.
  const auto first = runHeftscanBinary({"-top", "100", root}, withHome(home.root()));
  ASSERT_EQ(first.ExitStatus, 0) << first.Err;
  EXPECT_EQ(first.Err, "");
  EXPECT_EQ(withoutProgressLine(first.Out),
            announcementAndHeader(root, 100) + reportRow("3.00 MB", big, "", video) +
                reportRow("2.00 MB", same, "", document) + reportRow("0 KB", root, "", "No files"));
  // Sizes count only files directly in a directory: the root is saved as 0 although 5 MB lie below
  // it.
  EXPECT_EQ(withoutTimestamp(home.read(".heftscan/db.json")),
            historyFile(entry(big, 3 << 20) + ",\n" + entry(same, 2 << 20) + ",\n" +
                        entry(root, 0)));

  // Growing from 3 MB to 4 MB gives +1.00 MB, and 1/3 gives +33.33%.
  t.file("big/clip.mp4", 4 << 20);
  const auto second = runHeftscanBinary({"-top", "100", root}, withHome(home.root()));
  ASSERT_EQ(second.ExitStatus, 0) << second.Err;
  EXPECT_EQ(second.Err, "");
  // The unchanged directory and the root, which had 0 bytes, get no change text.
  EXPECT_EQ(withoutTimeSince(second.Out, "[0-9]+s"),
            announcementAndHeader(root, 100) +
                reportRow("4.00 MB", big, " (+1.00 MB, +33.33%)", video) +
                reportRow("2.00 MB", same, "", document) + reportRow("0 KB", root, "", "No files"));
  // The second run has replaced the saved sizes, so a further run would compare with 4 MB.
  EXPECT_EQ(withoutTimestamp(home.read(".heftscan/db.json")),
            historyFile(entry(big, 4 << 20) + ",\n" + entry(same, 2 << 20) + ",\n" +
                        entry(root, 0)));
}

TEST(E2eHistory, NamesThatAreNotUtf8ShowTheirChange) {
  // Stored with U+FFFD for each bad byte and looked up in that form; a valid
  // name beside them.
  TempTree t;
  TempTree home;
  t.file("caf\xe9/data.bin", 1 << 20);
  t.file("\xff\xfe-x/data.bin", 2 << 20);
  t.file("caf\xc3\xa9/data.bin", 3 << 20);
  const std::string root = t.root();
  const std::string latin1 = joinClean(cleanPath(root), "caf\xe9");
  const std::string bad = joinClean(cleanPath(root), "\xff\xfe-x");
  const std::string utf8 = joinClean(cleanPath(root), "caf\xc3\xa9");
  const std::string app = shareText("100.00%", kBlue, "Application");

  const auto first = runHeftscanBinary({"-top", "100", root}, withHome(home.root()));
  ASSERT_EQ(first.ExitStatus, 0) << first.Err;
  EXPECT_EQ(first.Err, "");
  EXPECT_EQ(withoutTimestamp(home.read(".heftscan/db.json")),
            historyFile(entry(utf8, 3 << 20) + ",\n" +
                        entry(joinClean(cleanPath(root), "\\ufffd\\ufffd-x"), 2 << 20) + ",\n" +
                        entry(joinClean(cleanPath(root), "caf\\ufffd"), 1 << 20) + ",\n" +
                        entry(root, 0)));

  t.file("caf\xe9/data.bin", 2 << 20);
  t.file("\xff\xfe-x/data.bin", 3 << 20);
  t.file("caf\xc3\xa9/data.bin", 4 << 20);
  const auto second = runHeftscanBinary({"-top", "100", root}, withHome(home.root()));
  ASSERT_EQ(second.ExitStatus, 0) << second.Err;
  EXPECT_EQ(second.Err, "");
  EXPECT_EQ(withoutTimeSince(second.Out, "[0-9]+s"),
            announcementAndHeader(root, 100) +
                reportRow("4.00 MB", utf8, " (+1.00 MB, +33.33%)", app) +
                reportRow("3.00 MB", bad, " (+1.00 MB, +50.00%)", app) +
                reportRow("2.00 MB", latin1, " (+1.00 MB, +100.00%)", app) +
                reportRow("0 KB", root, "", "No files"));
}

TEST(E2eHistory, NullOrOtherRootGivesNoChangeTexts) {
  TempTree t;
  TempTree home;
  t.file("big/clip.mp4", 1 << 20);
  const std::string root = t.root();
  const std::string report =
      reportOfOneDir(root, "big", "1.00 MB", shareText("100.00%", kMagenta, "Video"));
  const std::string saved =
      historyFile(entry(joinClean(cleanPath(root), "big"), 1 << 20) + ",\n" + entry(root, 0));

  // "null" is valid JSON without a history: the run must neither warn nor print a time line.
  home.write(".heftscan/db.json", "null");
  const auto fromNull = runHeftscanBinary({root}, withHome(home.root()));
  ASSERT_EQ(fromNull.ExitStatus, 0) << fromNull.Err;
  EXPECT_EQ(fromNull.Err, "");
  EXPECT_EQ(withoutProgressLine(fromNull.Out), report);
  EXPECT_EQ(withoutTimestamp(home.read(".heftscan/db.json")), saved);

  // A history of another root still has its time, but no path matches.
  home.write(".heftscan/db.json",
             R"({"timestamp":"2001-02-03T04:05:06Z","entries":[{"path":"/elsewhere","size":9}]})");
  const auto other = runHeftscanBinary({root}, withHome(home.root()));
  ASSERT_EQ(other.ExitStatus, 0) << other.Err;
  EXPECT_EQ(other.Err, "");
  // Hours are the largest unit. Counted from February 2001 they have six digits from 2012 until
  // about 2115.
  EXPECT_EQ(withoutTimeSince(other.Out, "[0-9]{6}h[0-9]+m[0-9]+s"), report);
  // The entry for "/elsewhere" is gone: saving replaces the old history and does not merge with
  // it.
  EXPECT_EQ(withoutTimestamp(home.read(".heftscan/db.json")), saved);
}

TEST(E2eHistory, UnsavableHistoryWarnsAndStillSucceeds) {
  TempTree t;
  t.file("a/x.txt", 2048);
  const std::string root = t.root();
  const std::string report =
      reportOfOneDir(root, "a", "2 KB", shareText("100.00%", kYellow, "Document"));
  TempTree homes;
  homes.write("file", "not a folder");
  homes.dir("dev/.heftscan");
  ASSERT_EQ(::symlink("/dev/full", homes.path("dev/.heftscan/db.json").c_str()), 0);
  struct Case {
    std::string home, warning;
  } cases[] = {
      {homes.path("file"), "Warning: unable to save data to " + homes.path("file") +
                               "/.heftscan/db.json: mkdir " + homes.path("file") +
                               ": " + std::strerror(ENOTDIR) + "\n"},
      // Only a regular file is read or replaced.
      {homes.path("dev"), "Warning: ignoring history " + homes.path("dev") +
                              "/.heftscan/db.json: /dev/full is not a regular file\n"
                              "Warning: unable to save data to " + homes.path("dev") +
                              "/.heftscan/db.json: /dev/full is not a regular file\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.home);
    const auto r = runHeftscanBinary({root}, withHome(c.home));
    EXPECT_EQ(r.ExitStatus, 0);
    EXPECT_EQ(r.Err, c.warning);
    EXPECT_EQ(withoutProgressLine(r.Out), report);
  }
  EXPECT_EQ(homes.read("file"), "not a folder");
  struct stat st {};
  ASSERT_EQ(::lstat(homes.path("dev/.heftscan/db.json").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
}

// A pipe in the history's place with a writer that never ends: a blocking
// read would hold the run for good. The harness's timeout is the bound.
TEST(E2eHistory, APipeForAHistoryIsLeftAloneAndNeverWaitedFor) {
  TempTree t;
  t.file("a/x.txt", 2048);
  const std::string root = t.root();
  TempTree home;
  home.dir(".heftscan");
  const std::string db = home.path(".heftscan/db.json");
  ASSERT_EQ(::mkfifo(db.c_str(), 0600), 0);
  const int writer = ::open(db.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(writer, 0);
  ASSERT_EQ(::write(writer, "{", 1), 1);
  auto options = withHome(home.root());
  options.Timeout = std::chrono::seconds(20);
  const auto r = runHeftscanBinary({root}, options);
  ::close(writer);
  ASSERT_FALSE(r.TimedOut);
  EXPECT_EQ(r.ExitStatus, 0);
  EXPECT_EQ(r.Err, "Warning: ignoring history " + db + ": " + db + " is not a regular file\n" +
                       "Warning: unable to save data to " + db + ": " + db +
                       " is not a regular file\n");
  EXPECT_EQ(withoutProgressLine(r.Out),
            reportOfOneDir(root, "a", "2 KB", shareText("100.00%", kYellow, "Document")));
  struct stat st {};
  ASSERT_EQ(::lstat(db.c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
  EXPECT_EQ(namesIn(home.path(".heftscan")), std::set<std::string>{"db.json"});
}

// Root runs with another user's HOME (sudo -E): a link that user planted
// to a file of root's is neither read nor written through.
TEST(E2eHistory, RootNeverWritesThroughALinkAnotherUserPlanted) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root";
  constexpr uid_t kOther = 65534;
  TempTree t;
  t.file("a/x.txt", 2048);
  TempTree home;
  TempTree secret;
  const std::string precious = "root:only\n";
  secret.write("shadow", precious);
  ASSERT_EQ(::chmod(secret.path("shadow").c_str(), 0600), 0);
  home.dir(".heftscan");
  const std::string db = home.path(".heftscan/db.json");
  ASSERT_EQ(::symlink(secret.path("shadow").c_str(), db.c_str()), 0);
  for (const std::string& p : {home.root(), home.path(".heftscan")})
    ASSERT_EQ(::chown(p.c_str(), kOther, kOther), 0);
  ASSERT_EQ(::lchown(db.c_str(), kOther, kOther), 0);

  const auto r = runHeftscanBinary({t.root()}, withHome(home.root()));
  EXPECT_EQ(r.ExitStatus, 0);
  const std::string why = "the link " + db + " leads to " + secret.path("shadow") +
                          ", which belongs to uid 0, not uid 65534";
  EXPECT_EQ(r.Err, "Warning: ignoring history " + db + ": " + why + "\n" +
                       "Warning: unable to save data to " + db + ": " + why + "\n");
  EXPECT_EQ(secret.read("shadow"), precious);
  EXPECT_EQ(namesIn(secret.root()), std::set<std::string>{"shadow"});
  EXPECT_EQ(namesIn(home.path(".heftscan")), std::set<std::string>{"db.json"});
}

// A mistyped root: the report and status 0 as ever, one warning with the
// system's reason, and the history of the last real scan byte for byte.
TEST(E2eHistory, AMissingRootLeavesTheHistoryAsItWas) {
  TempTree t, home;
  t.file("data/a/x.txt", 4096);
  ASSERT_EQ(runHeftscanBinary({t.path("data")}, withHome(home.root())).ExitStatus, 0);
  const std::string before = home.read(".heftscan/db.json");
  const std::string missing = t.path("dtaa");
  const auto r = runHeftscanBinary({missing}, withHome(home.root()));
  EXPECT_EQ(r.ExitStatus, 0);
  EXPECT_EQ(r.Err, "Warning: cannot read '" + missing + "': " + std::strerror(ENOENT) + "\n");
  EXPECT_NE(r.Out.find("Top 15 largest directories in '" + missing + "':\n"), std::string::npos) << r.Out;
  EXPECT_EQ(home.read(".heftscan/db.json"), before);
}

// The stored sizes by path, from the history in `home`.
std::map<std::string, std::int64_t> storedSizes(const TempTree& home) {
  std::map<std::string, std::int64_t> m;
  loadHistoryAt(home.path(".heftscan/db.json"))
      .Sizes.forEach([&](std::string_view path, std::int64_t size) { m.emplace(path, size); });
  return m;
}

// A scan that stops early or gives directories up leaves what it did not
// read as the history had it: on a tree that did not change, every stored
// size stays as it was, and the report shows no change.
TEST(E2eHistory, WhatAScanDidNotReadKeepsItsStoredSize) {
  TempTree t;
  TempTree home;
  t.file("top.txt", 100);
  for (int i = 0; i < 30; ++i) {
    for (int j = 0; j < 30; ++j) {
      t.file("d" + std::to_string(i) + "/e" + std::to_string(j) + "/f.log", 10 + i * 30 + j);
    }
  }
  const std::string root = t.root();
  const auto first = runHeftscanBinary({root}, withHome(home.root()));
  ASSERT_EQ(first.ExitStatus, 0) << first.Err;
  const auto whole = storedSizes(home);
  ASSERT_EQ(whole.size(), 1u + 30 + 900);
  const std::string change = "%)";

  {
    SCOPED_TRACE("every directory given up at the time limit");
    const auto r = runHeftscanBinary({"-slow-threshold=-1ns", root}, withHome(home.root()));
    ASSERT_EQ(r.ExitStatus, 0) << r.Err;
    EXPECT_EQ(r.Err, "");
    EXPECT_EQ(withoutTimeSince(r.Out, "[0-9]+s"),
              announcementAndHeader(root, 15) + reportRow("0 KB", root, " (skipped)", "No files"));
    EXPECT_EQ(storedSizes(home), whole);
  }

  // As the walk begins, which cuts it short, then at random moments.
  std::vector<std::chrono::microseconds> delays{std::chrono::microseconds(0)};
  const unsigned seed = std::random_device{}();
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 rng(seed);
  // Up to about the length of the walk.
  std::uniform_int_distribution<int> delayUs(0, 4000);
  for (int i = 0; i < 8; ++i) delays.emplace_back(delayUs(rng));
  int cutShort = 0;
  for (const auto delay : delays) {
    SCOPED_TRACE("interrupted after " + std::to_string(delay.count()) + " us");
    // A walk cut short lists fewer directories than the tree holds. On a
    // loaded machine even the earliest interrupt may land after the walk:
    // that one is tried again, a few times at most, until it cuts it short.
    std::size_t rows = whole.size();
    for (int attempt = 0; attempt < (delay.count() == 0 ? 5 : 1) && rows == whole.size(); ++attempt) {
      bool sent = false;
      auto opts = withHome(home.root());
      interruptAfterOutput(opts, "'...\n\n", delay, sent);
      const auto r = runHeftscanBinary({"-top", "100000", root}, opts);
      ASSERT_EQ(r.ExitStatus, 0) << r.Err;
      EXPECT_TRUE(sent);
      EXPECT_EQ(r.Out.find(change), std::string::npos) << r.Out;
      EXPECT_EQ(storedSizes(home), whole);
      rows = 0;
      for (std::size_t at = r.Out.find(" -> File types: "); at != std::string::npos;
           at = r.Out.find(" -> File types: ", at + 1))
        ++rows;
    }
    if (delay.count() == 0) {
      EXPECT_LT(rows, whole.size());
    }
    cutShort += rows < whole.size() ? 1 : 0;
  }
  RecordProperty("cut_short_runs", cutShort);
}

}  // namespace
}  // namespace heftscan
