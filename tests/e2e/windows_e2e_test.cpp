// The built Windows program, run as a user would run it: the same texts,
// report and history as elsewhere, with Windows paths.

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "cli/options.h"
#include "common/version.h"
#include "output/colors.h"
#include "output/report.h"
#include "platform/win32.h"
#include "support/dir_link_win32.h"
#include "support/process.h"
#include "support/temp_tree.h"

namespace heftscan {
namespace {

using testing::runHeftscanBinary;
using testing::TempTree;
using testing::withHome;

// `path` as the history file writes it: every backslash doubled.
std::string inJson(const std::string& path) {
  // `C:\a` comes out as `C:\\a`; all other bytes, those of UTF-8 names included, pass through
  // unchanged.
  std::string out;
  for (char c : path) {
    if (c == '\\') out.push_back('\\');
    out.push_back(c);
  }
  return out;
}

bool exists(const std::string& path) {
  return GetFileAttributesW(win32::extendedPath(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

// The report, from its header on: the progress line may leave its own bytes
// before it.
std::string reportOf(const std::string& out) {
  const std::size_t at = out.find("Top ");
  return at == std::string::npos ? out : out.substr(at);
}

// Each case checks status, standard output and standard error exactly. A bad option exits with 2
// and puts one line on standard error, while the usage text still goes to standard output; -help
// wins even after -version.
TEST(E2eWindows, HelpVersionAndOptionErrors) {
  TempTree home;
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string out, err;
  } cases[] = {
      {{"-version"}, 0, std::string("heftscan version: ") + kVersion + "\n", ""},
      {{"--help"}, 0, usageText(), ""},
      {{"-h=whatever"}, 0, usageText(), ""},
      {{"-version", "-help"}, 0, usageText(), ""},
      {{"-bogus"}, 2, usageText(), "flag provided but not defined: -bogus\n"},
      {{"-top"}, 2, usageText(), "flag needs an argument: -top\n"},
      {{"-top", "1e3"}, 2, usageText(), "invalid value \"1e3\" for flag -top: parse error\n"},
      {{"-slow-threshold", "5 x"}, 2, usageText(),
       "invalid value \"5 x\" for flag -slow-threshold: parse error\n"},
      {{"-caf\xC3\xA9"}, 2, usageText(), "flag provided but not defined: -caf\xC3\xA9\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args[0]);
    const auto r = runHeftscanBinary(c.args, withHome(home.root()));
    EXPECT_EQ(r.ExitStatus, c.status);
    EXPECT_EQ(r.Out, c.out);
    EXPECT_EQ(r.Err, c.err);
  }
  // Runs that end early leave the history alone.
  EXPECT_FALSE(exists(home.path(".heftscan")));
}

TEST(E2eWindows, ScanThenRescanWithChangesAndTheTimeSince) {
  TempTree t;
  TempTree home;
  // Sizes picked to give round figures: 1572864 bytes are 1.5 x 1048576, so 1.50 MB; 8192 + 2048 =
  // 10240 bytes are 10 KB, split 80% to 20%; 3072 bytes are 3 KB, and the root shows just those,
  // as a folder's figure leaves out its subfolders.
  t.file("notes.txt", 3072);
  t.file("big/clip.mp4", 1572864);
  t.file("mid/a.log", 8192);
  t.file("mid/b.cpp", 2048);
  t.dir("empty");
  t.dir("Tmp/hidden");  // excluded by its name, whatever its case
  // At 1 MB this file would put its folder second in the report if the excluded tree were entered
  // and counted.
  t.file("Tmp/hidden/x.bin", 1 << 20);
  const std::string root = t.root();

  const auto first = runHeftscanBinary({"--top", "10", root}, withHome(home.root()));
  ASSERT_FALSE(first.TimedOut);
  ASSERT_EQ(first.ExitStatus, 0);
  EXPECT_EQ(first.Err, "");
  // rfind with position 0 can match only at the very start, so this is a starts-with test.
  EXPECT_EQ(first.Out.rfind("Scanning '" + root + "'...\n\n", 0), 0u) << first.Out;
  // Ordered by size, largest first; the two folders at 0 KB stand in byte order, `T` before `e`.
  // The excluded folder keeps its own line, marked as skipped.
  EXPECT_EQ(reportOf(first.Out),
            "Top 10 largest directories in '" + root + "':\n" +
            "1.50 MB       \x1b[1m" + root + "\\big\x1b[0m\n" +
            "               -> File types: \x1b[32m100.00%\x1b[0m \x1b[35mVideo\x1b[0m\n" +
            "10 KB         \x1b[1m" + root + "\\mid\x1b[0m\n" +
            "               -> File types: \x1b[32m80.00%\x1b[0m \x1b[31mLog\x1b[0m, "
            "\x1b[32m20.00%\x1b[0m \x1b[34mCode\x1b[0m\n" +
            "3 KB          \x1b[1m" + root + "\x1b[0m\n" +
            "               -> File types: \x1b[32m100.00%\x1b[0m \x1b[33mDocument\x1b[0m\n" +
            "0 KB          \x1b[1m" + root + "\\Tmp\x1b[0m (skipped)\n" +
            "               -> File types: No files\n" +
            "0 KB          \x1b[1m" + root + "\\empty\x1b[0m\n" +
            "               -> File types: No files\n");
  const std::string db = home.read(".heftscan/db.json");
  EXPECT_EQ(db.rfind("{\n  \"timestamp\": \"", 0), 0u) << db;
  EXPECT_NE(db.find("  \"entries\": [\n    {\n      \"path\": \"" + inJson(root + "\\big") +
                    "\",\n      \"size\": 1572864\n    },\n"),
            std::string::npos)
      << db;
  EXPECT_EQ(db.find("hidden"), std::string::npos) << db;

  // Doubled to 3145728 bytes, or 3.00 MB, against the 1572864 saved by the first run. mid is
  // unchanged, so its line must end right after the name, with no change text.
  t.file("big/clip.mp4", 2 * 1572864);
  const auto second = runHeftscanBinary({"--top", "2", root}, withHome(home.root()));
  ASSERT_EQ(second.ExitStatus, 0);
  EXPECT_EQ(second.Err, "");
  const std::string report = reportOf(second.Out);
  const std::string head = "Top 2 largest directories in '" + root + "':\n" + "3.00 MB       \x1b[1m" +
                           root + "\\big\x1b[0m" + formatChange(2 * 1572864, 1572864) + "\n" +
                           "               -> File types: \x1b[32m100.00%\x1b[0m \x1b[35mVideo\x1b[0m\n" +
                           "10 KB         \x1b[1m" + root + "\\mid\x1b[0m\n";
  EXPECT_EQ(report.substr(0, head.size()), head) << report;
  EXPECT_TRUE(std::regex_search(report, std::regex("\n\nTime since last scan: [0-9]+s\n$"))) << report;
}

TEST(E2eWindows, UnicodeRootAndPathsPastTheOldLimit) {
  TempTree t;
  TempTree home;
  // The arguments reach the program as UTF-16; names go back out as UTF-8.
  const std::string name = "donn\xC3\xA9" "es \xE2\x82\xAC \xF0\x9F\x98\x80";
  // Thirty nested folders, each 20 characters and a separator, add 630 characters below the root,
  // well past the classic MAX_PATH of 260.
  const std::string deepest = t.chain(name, 30, std::string(20, 'd'), 100);
  ASSERT_GT(deepest.size(), 600u);
  const std::string root = t.path(name);
  const auto r = runHeftscanBinary({"-top", "1", root}, withHome(home.root()));
  ASSERT_EQ(r.ExitStatus, 0);
  EXPECT_EQ(r.Err, "");
  EXPECT_EQ(r.Out.rfind("Scanning '" + root + "'...\n\n", 0), 0u) << r.Out;
  EXPECT_NE(r.Out.find("Top 1 largest directories in '" + root + "':\n"), std::string::npos) << r.Out;
  const std::string db = home.read(".heftscan/db.json");
  // The quote right before the path means it must be saved in its plain form, without an
  // extended-length prefix.
  EXPECT_NE(db.find("      \"path\": \"" + inJson(deepest) + "\",\n      \"size\": 100\n"), std::string::npos)
      << db;
  std::size_t entries = 0;
  // The newline in the pattern keeps a size such as 1000 from matching. The 31 hits are the named
  // folder and the 30 below it, each holding 100 bytes of its own.
  for (std::size_t at = db.find("\"size\": 100\n"); at != std::string::npos; at = db.find("\"size\": 100\n", at + 1))
    ++entries;
  EXPECT_EQ(entries, 31u);
}

TEST(E2eWindows, ALinkBelowTheRootIsNeitherEnteredNorCounted) {
  // Counts the link kinds this system could make; a kind it cannot make is passed over, and the
  // test is skipped only when none worked.
  int made = 0;
  for (const auto kind : {testing::DirLink::Junction, testing::DirLink::Symlink, testing::DirLink::UnixSymlink}) {
    SCOPED_TRACE(testing::nameOf(kind));
    TempTree t;
    TempTree home;
    t.file("root/real/a.bin", 1000);
    // An unusual size, so that its digits in the history would betray a link that was followed.
    t.file("outside/inner/secret.bin", 777777);
    if (!testing::makeDirLink(kind, t.path("root/link"), t.path("outside"))) continue;
    ++made;
    const std::string root = t.path("root");
    const auto r = runHeftscanBinary({"-top", "10", root}, withHome(home.root()));
    ASSERT_EQ(r.ExitStatus, 0);
    EXPECT_EQ(r.Err, "");
    EXPECT_EQ(reportOf(r.Out).find("link"), std::string::npos) << r.Out;
    const std::string db = home.read(".heftscan/db.json");
    EXPECT_NE(db.find("\"path\": \"" + inJson(root + "\\real") + "\",\n      \"size\": 1000\n"), std::string::npos)
        << db;
    // The root holds only folders, so its own size is 0 even though real has 1000 bytes.
    EXPECT_NE(db.find("\"path\": \"" + inJson(root) + "\",\n      \"size\": 0\n"), std::string::npos) << db;
    EXPECT_EQ(db.find("link"), std::string::npos) << db;
    EXPECT_EQ(db.find("777777"), std::string::npos) << db;
  }
  if (made == 0) GTEST_SKIP() << "this system makes no link to a folder";
}

TEST(E2eWindows, UnsavableHistoryWarnsWithTheSystemsText) {
  TempTree t;
  TempTree homes;
  t.file("a/x.bin", 1000);
  // A plain file stands where the home folder should be, so the history folder cannot be made
  // under it. The scan itself still succeeds and exits with 0.
  homes.write("file", "not a folder");
  const std::string home = homes.path("file");
  const auto r = runHeftscanBinary({t.root()}, withHome(home));
  EXPECT_EQ(r.ExitStatus, 0);
  // The error text is asked of the system instead of spelled out, since its wording varies with
  // the language of Windows.
  EXPECT_EQ(r.Err, "Warning: unable to save data to " + home + "\\.heftscan\\db.json: mkdir " + home + ": " +
                       win32::systemMessage(ERROR_DIRECTORY) + "\n");
  EXPECT_NE(r.Out.find(t.root() + "\\a"), std::string::npos) << r.Out;
  EXPECT_EQ(homes.read("file"), "not a folder");
}

TEST(E2eWindows, WithoutAHomeTheHistoryIsInTheWorkingFolder) {
  TempTree t;
  t.file("a/x.bin", 1000);
  testing::ProcessOptions o;
  o.Env[testing::homeVariable()] = std::nullopt;
  o.WorkingDirectory = t.root();
  // The relative argument resolves against the child's working folder, and the history keeps it as
  // typed: `a`, not a full path.
  const auto r = runHeftscanBinary({"a"}, o);
  EXPECT_EQ(r.ExitStatus, 0);
  EXPECT_EQ(r.Err, "");
  EXPECT_NE(t.read("heftscan-db.json").find("\"path\": \"a\",\n      \"size\": 1000\n"), std::string::npos);
}

}  // namespace
}  // namespace heftscan
