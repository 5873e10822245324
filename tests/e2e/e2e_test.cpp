// The built binary, run as a user would run it.

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/options.h"
#include "common/path.h"
#include "common/version.h"
#include "output/colors.h"
#include "support/lookups.h"
#include "support/process.h"
#include "support/run_output.h"
#include "support/temp_tree.h"

namespace heftscan {
namespace {

using testing::joinClean;
using testing::reportRow;
using testing::runHeftscanBinary;
using testing::shareText;
using testing::TempTree;
using testing::withHome;
using testing::withoutProgressLine;

// Nothing is scanned, read or saved: a home without a history gets none, and
// one with a history keeps the very same file.
TEST(E2eCommandLine, EarlyExitsPrintTheirTextAndLeaveTheHistoryAlone) {
  const std::string version = std::string("heftscan version: ") + kVersion + "\n";
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string out, err;
  } cases[] = {
      {{"-version"}, 0, version, ""},
      {{"--help"}, 0, usageText(), ""},
      {{"-help"}, 0, usageText(), ""},
      {{"-version", "-help"}, 0, usageText(), ""},
      {{"-h=whatever"}, 0, usageText(), ""},
      {{"-bogus"}, 2, usageText(), "flag provided but not defined: -bogus\n"},
      {{"-top"}, 2, usageText(), "flag needs an argument: -top\n"},
      {{"-top", "1e3"}, 2, usageText(), "invalid value \"1e3\" for flag -top: parse error\n"},
      {{"-top=x"}, 2, usageText(), "invalid value \"x\" for flag -top: parse error\n"},
  };
  TempTree bare;
  TempTree kept;
  const std::string history = R"({"timestamp":"2001-02-03T04:05:06Z","entries":[]})";
  kept.write(".heftscan/db.json", history);
  struct stat before {};
  ASSERT_EQ(::stat(kept.path(".heftscan/db.json").c_str(), &before), 0);
  for (const auto& c : cases) {
    for (const TempTree* home : {&bare, &kept}) {
      SCOPED_TRACE(c.args[0] + (home == &bare ? " without a history" : " with a history"));
      const auto r = runHeftscanBinary(c.args, withHome(home->root()));
      EXPECT_EQ(r.ExitStatus, c.status);
      EXPECT_EQ(r.Out, c.out);
      EXPECT_EQ(r.Err, c.err);
    }
    EXPECT_NE(::access(bare.path(".heftscan").c_str(), F_OK), 0);
    EXPECT_EQ(kept.read(".heftscan/db.json"), history);
    struct stat after {};
    ASSERT_EQ(::stat(kept.path(".heftscan/db.json").c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
  }
}

// Every size differs, so the order of the rows is fixed and the whole output
// is known.
TEST(E2eScan, WholeOutputOfATree) {
  TempTree tree;
  TempTree home;
  tree.file("notes.txt", 3072);
  tree.file("big/clip.mp4", 1572864);
  tree.file("mid/a.log", 8192);
  tree.file("mid/b.cpp", 2048);
  tree.file("tmp/hidden/x.bin", 1 << 22);  // excluded by name, with all below it
  const std::string root = tree.root();
  // The root keeps its path as given; the walk cleans the paths below it.
  const std::string clean = cleanPath(root);

  const testing::ProcessResult r =
      runHeftscanBinary({"--top", "10", root}, withHome(home.root()));
  ASSERT_FALSE(r.TimedOut);
  EXPECT_EQ(r.ExitStatus, 0);
  EXPECT_EQ(r.Err, "");
  const std::string want =
      "Scanning '" + root + "'...\n\n" +
      "\nTop 10 largest directories in '" + root + "':\n" +
      reportRow("1.50 MB", joinClean(clean, "big"), "", shareText("100.00%", kMagenta, "Video")) +
      reportRow("10 KB", joinClean(clean, "mid"), "",
                shareText("80.00%", kRed, "Log") + ", " + shareText("20.00%", kBlue, "Code")) +
      reportRow("3 KB", root, "", shareText("100.00%", kYellow, "Document")) +
      reportRow("0 KB", joinClean(clean, "tmp"), " (skipped)", "No files");
  EXPECT_EQ(withoutProgressLine(r.Out), want) << r.Out;
}

}  // namespace
}  // namespace heftscan
