// The history file across runs of the built binary.

#include <gtest/gtest.h>
#include <regex>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

#include "output/colors.h"
#include "output/report.h"
#include "support/process.h"
#include "support/temp_tree.h"

namespace heftscan {
namespace {

using testing::runHeftscanBinary;
using testing::TempTree;
using testing::withHome;

// The report row of `path` (its name ends where the bold ends), or "".
std::string lineWith(const std::string& out, const std::string& path) {
  const std::size_t at = out.find(path + std::string(kReset));
  if (at == std::string::npos) return {};
  const std::size_t start = out.rfind('\n', at) + 1;
  return out.substr(start, out.find('\n', at) - start);
}

const std::regex kTimeSinceAtEnd("\nTime since last scan: [0-9]+s\n$");

TEST(E2eHistory, SecondRunShowsChangesAndTheTimeSince) {
  TempTree t;
  TempTree home;
  t.file("big/data.bin", 3 << 20);
  t.file("same/a.txt", 2 << 20);
  const auto first = runHeftscanBinary({"-top", "100", t.root()}, withHome(home.root()));
  ASSERT_EQ(first.ExitStatus, 0) << first.Err;
  EXPECT_EQ(first.Err, "");
  EXPECT_EQ(first.Out.find("Time since last scan"), std::string::npos);
  const std::string db = home.read(".heftscan/db.json");
  EXPECT_EQ(db.rfind("{\n  \"timestamp\": \"", 0), 0u) << db;
  EXPECT_NE(
      db.find("    {\n      \"path\": \"" + t.root() + "/big\",\n      \"size\": 3145728\n    }"),
      std::string::npos)
      << db;

  t.file("big/data.bin", 4 << 20);
  const auto second = runHeftscanBinary({"-top", "100", t.root()}, withHome(home.root()));
  ASSERT_EQ(second.ExitStatus, 0) << second.Err;
  EXPECT_EQ(second.Err, "");
  const std::string big = lineWith(second.Out, t.root() + "/big");
  ASSERT_FALSE(big.empty()) << second.Out;
  EXPECT_NE(big.find(formatChange(4 << 20, 3 << 20)), std::string::npos) << big;
  const std::string same = lineWith(second.Out, t.root() + "/same");
  ASSERT_FALSE(same.empty()) << second.Out;
  EXPECT_EQ(same.find(" ("), std::string::npos) << same;  // unchanged: no change text
  EXPECT_TRUE(std::regex_search(second.Out, kTimeSinceAtEnd)) << second.Out;
  EXPECT_NE(home.read(".heftscan/db.json").find("\"size\": 4194304\n"), std::string::npos);
}

TEST(E2eHistory, NamesThatAreNotUtf8ShowTheirChange) {
  TempTree t;
  TempTree home;
  // Stored with U+FFFD for each bad byte; one valid name beside them.
  const std::string names[] = {"caf\xe9", "\xff\xfe-x", "caf\xc3\xa9"};
  for (std::size_t i = 0; i < std::size(names); ++i)
    t.file(names[i] + "/data.bin", static_cast<std::int64_t>(i + 1) << 20);
  const auto first = runHeftscanBinary({"-top", "100", t.root()}, withHome(home.root()));
  ASSERT_EQ(first.ExitStatus, 0) << first.Err;
  const std::string db = home.read(".heftscan/db.json");
  EXPECT_NE(db.find("/caf\\ufffd\","), std::string::npos) << db;
  EXPECT_NE(db.find("/\\ufffd\\ufffd-x\","), std::string::npos) << db;

  for (std::size_t i = 0; i < std::size(names); ++i)
    t.file(names[i] + "/data.bin", static_cast<std::int64_t>(i + 2) << 20);
  const auto second = runHeftscanBinary({"-top", "100", t.root()}, withHome(home.root()));
  ASSERT_EQ(second.ExitStatus, 0) << second.Err;
  for (std::size_t i = 0; i < std::size(names); ++i) {
    SCOPED_TRACE(i);
    const std::string row = lineWith(second.Out, t.root() + "/" + names[i]);
    ASSERT_FALSE(row.empty()) << second.Out;
    const auto size = static_cast<std::int64_t>(i + 2) << 20;
    EXPECT_NE(row.find(formatChange(size, size - (1 << 20))), std::string::npos) << row;
  }
}

TEST(E2eHistory, NullOrOtherRootGivesNoChangeTexts) {
  TempTree t;
  TempTree home;
  t.file("big/data.bin", 1 << 20);
  home.write(".heftscan/db.json", "null");
  const auto fromNull = runHeftscanBinary({t.root()}, withHome(home.root()));
  ASSERT_EQ(fromNull.ExitStatus, 0) << fromNull.Err;
  EXPECT_EQ(fromNull.Out.find("Time since last scan"), std::string::npos);
  EXPECT_NE(home.read(".heftscan/db.json").find(t.root() + "/big"), std::string::npos);

  // A history of another root still has its time, but no path matches.
  home.write(".heftscan/db.json",
             R"({"timestamp":"2001-02-03T04:05:06Z","entries":[{"path":"/elsewhere","size":9}]})");
  const auto other = runHeftscanBinary({t.root()}, withHome(home.root()));
  ASSERT_EQ(other.ExitStatus, 0) << other.Err;
  EXPECT_EQ(other.Out.find(" (+"), std::string::npos) << other.Out;
  EXPECT_EQ(other.Out.find(" (-"), std::string::npos) << other.Out;
  EXPECT_TRUE(std::regex_search(other.Out,
                                std::regex("\nTime since last scan: [0-9]{6}h[0-9]+m[0-9]+s\n$")))
      << other.Out;
  EXPECT_EQ(home.read(".heftscan/db.json").find("/elsewhere"), std::string::npos);
}

TEST(E2eHistory, UnsavableHistoryWarnsAndStillSucceeds) {
  TempTree t;
  t.file("a/x.bin", 1000);
  TempTree homes;
  homes.write("file", "not a folder");
  homes.dir("dev/.heftscan");
  ASSERT_EQ(::symlink("/dev/full", homes.path("dev/.heftscan/db.json").c_str()), 0);
  struct Case {
    std::string home, warning;
  } cases[] = {
      {homes.path("file"), "Warning: unable to save data to " + homes.path("file") +
                               "/.heftscan/db.json: mkdir " + homes.path("file") +
                               ": Not a directory\n"},
      {homes.path("dev"), "Warning: unable to save data to " + homes.path("dev") +
                              "/.heftscan/db.json: write /dev/full: No space left on device\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.home);
    const auto r = runHeftscanBinary({t.root()}, withHome(c.home));
    EXPECT_EQ(r.ExitStatus, 0);
    EXPECT_EQ(r.Err, c.warning);
    EXPECT_NE(r.Out.find(t.root() + "/a"), std::string::npos);
  }
  EXPECT_EQ(homes.read("file"), "not a folder");
  struct stat st {};
  ASSERT_EQ(::lstat(homes.path("dev/.heftscan/db.json").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
}

TEST(E2eHistory, RunsThatEndEarlyLeaveTheFileAlone) {
  TempTree home;
  const std::string kept = R"({"timestamp":"2001-02-03T04:05:06Z","entries":[]})";
  home.write(".heftscan/db.json", kept);
  struct stat before {};
  ASSERT_EQ(::stat(home.path(".heftscan/db.json").c_str(), &before), 0);
  for (const char* arg : {"-help", "-version", "-bogus", "-top=x"}) {
    SCOPED_TRACE(arg);
    const auto r = runHeftscanBinary({arg}, withHome(home.root()));
    EXPECT_NE(r.ExitStatus, -1);
    EXPECT_EQ(home.read(".heftscan/db.json"), kept);
    struct stat after {};
    ASSERT_EQ(::stat(home.path(".heftscan/db.json").c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
  }
}

}  // namespace
}  // namespace heftscan
