// The built binary, run as a user would run it.

#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>

#include "cli/options.h"
#include "common/version.h"
#include "support/process.h"
#include "support/temp_tree.h"

namespace heftscan {
namespace {

using testing::runHeftscanBinary;
using testing::TempTree;
using testing::interruptAfterOutput;
using testing::withHome;

TEST(E2eCommandLine, HelpVersionAndErrors) {
  TempTree home;
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string out, err;
  } cases[] = {
      {{"-version"}, 0, std::string("heftscan version: ") + kVersion + "\n", ""},
      {{"--help"}, 0, usageText(), ""},
      {{"-h=whatever"}, 0, usageText(), ""},
      {{"-bogus"}, 2, usageText(), "flag provided but not defined: -bogus\n"},
      {{"-top"}, 2, usageText(), "flag needs an argument: -top\n"},
      {{"-top", "1e3"}, 2, usageText(), "invalid value \"1e3\" for flag -top: parse error\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args[0]);
    const auto r = runHeftscanBinary(c.args, withHome(home.root()));
    EXPECT_EQ(r.ExitStatus, c.status);
    EXPECT_EQ(r.Out, c.out);
    EXPECT_EQ(r.Err, c.err);
  }
  // Runs that end early leave the history alone.
  EXPECT_NE(::access(home.path(".heftscan").c_str(), F_OK), 0);
}

TEST(E2eScan, WalksATreeAndReportsEveryDirectory) {
  TempTree t;
  TempTree home;
  t.file("big/data.bin", 3 << 20);
  t.file("small/a.txt", 2048);
  t.dir("small/empty");
  t.dir("tmp/hidden");  // excluded by name
  t.file("tmp/hidden/x", 1 << 22);
  const auto r = runHeftscanBinary({"-top", "100", t.root()}, withHome(home.root()));
  ASSERT_EQ(r.ExitStatus, 0) << r.Err;
  EXPECT_EQ(r.Err, "");
  EXPECT_EQ(r.Out.rfind("Scanning '" + t.root() + "'...\n\n", 0), 0u);
  for (const char* d : {"/big", "/small", "/small/empty", "/tmp"})
    EXPECT_NE(r.Out.find(t.root() + d), std::string::npos) << d;
  EXPECT_EQ(r.Out.find("/tmp/hidden"), std::string::npos);
  // Largest first.
  EXPECT_LT(r.Out.find(t.root() + "/big"), r.Out.find(t.root() + "/small"));
}

TEST(E2eInterrupt, NoticeReportAndSuccess) {
  TempTree t;
  TempTree home;
  // Wide enough that the walk is still running when the key arrives.
  for (int i = 0; i < 40; ++i)
    for (int j = 0; j < 50; ++j) t.dir("d" + std::to_string(i) + "/e" + std::to_string(j));
  bool sent = false;
  auto opts = withHome(home.root());
  interruptAfterOutput(opts, "...\n\n", std::chrono::microseconds(0), sent);
  const auto r = runHeftscanBinary({t.root()}, opts);
  ASSERT_TRUE(sent);
  EXPECT_FALSE(r.TimedOut);
  EXPECT_EQ(r.ExitStatus, 0);
  EXPECT_EQ(r.Err, "\nInterrupted. Finalizing...\n");
  EXPECT_NE(r.Out.find("Top 15 largest directories in '" + t.root() + "':\n"), std::string::npos);
}

}  // namespace
}  // namespace heftscan
