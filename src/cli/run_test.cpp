#include "cli/run.h"

#include <gtest/gtest.h>

#include "cli/options.h"
#include "history/history.h"
#include "output/colors.h"
#include "support/fake_filesystem.h"
#include "support/run_output.h"
#include "support/string_sink.h"
#include "support/temp_tree.h"

namespace heftscan {
namespace {

using testing::FakeFileSystem;
using testing::reportRow;
using testing::shareText;
using testing::StringSink;
using testing::TempTree;

struct InProcessRun {
  FakeFileSystem fs;
  StringSink out, err;
  TempTree home;
  std::function<void()> interrupt;  // set once the run arms the key

  int run(const std::vector<std::string>& args) {
    RunEnv env{fs, out, err, home.root(),
               [this](std::function<void()> f) -> Status {
                 interrupt = std::move(f);
                 return Ok{};
               },
               nullptr};
    return runHeftscan(args, env);
  }
};

TEST(RunRootChoice, SlashIsAskedForEveryTime) {
  struct Case {
    std::vector<std::string> args;
    bool slashMissing;
    std::string root;
  } cases[] = {
      {{}, false, "/"},
      {{}, true, "."},
      {{"/data"}, false, "/data"},
      {{"/data"}, true, "/data"},
      {{"-top", "3", "rel/dir"}, false, "rel/dir"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.root);
    InProcessRun r;
    r.fs.setRootMissing(c.slashMissing);
    EXPECT_EQ(r.run(c.args), 0);
    EXPECT_EQ(r.fs.statted(), std::vector<std::string>{"/"});
    const std::string out = r.out.text();
    EXPECT_EQ(out.rfind("Scanning '" + c.root + "'...\n\n", 0), 0u) << out;
    EXPECT_EQ(r.fs.topsAsked(), std::vector<std::string>{c.root});
  }
}

TEST(RunEarlyExits, NothingIsScannedOrStatted) {
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string out, err;
  } cases[] = {
      {{"-help"}, 0, usageText(), ""},
      {{"-version", "-help"}, 0, usageText(), ""},
      {{"-h"}, 0, usageText(), ""},
      {{"-version"}, 0, versionLine(), ""},
      {{"-bogus"}, 2, usageText(), "flag provided but not defined: -bogus\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args[0]);
    InProcessRun r;
    EXPECT_EQ(r.run(c.args), c.status);
    EXPECT_EQ(r.out.text(), c.out);
    EXPECT_EQ(r.err.text(), c.err);
    EXPECT_TRUE(r.fs.statted().empty());
    EXPECT_TRUE(r.fs.listed().empty());
    EXPECT_FALSE(r.interrupt);
  }
}

TEST(RunInterrupt, NoticeThenPartialReportAndSuccess) {
  InProcessRun r;
  r.fs.addDir("/r", {{"a", 0, true}, {"b", 0, true}, {"f.txt", 2048}});
  r.fs.addDir("/r/a", {{"x.txt", 4096}});
  r.fs.addDir("/r/b", {});
  r.fs.onList("/r", [&] {
    ASSERT_TRUE(r.interrupt);
    r.interrupt();
  });
  EXPECT_EQ(r.run({"/r"}), 0);
  EXPECT_EQ(r.err.text(), "\nInterrupted. Finalizing...\n");
  EXPECT_EQ(r.fs.listed(), std::vector<std::string>{"/r"});
  const std::string out = r.out.text();
  EXPECT_NE(out.find("Top 15 largest directories in '/r':\n"), std::string::npos) << out;
  EXPECT_NE(out.find("/r/a"), std::string::npos);  // queued, never scanned, still reported
}

// A root that cannot be opened or listed measured nothing: the run still
// reports, warns with the system's reason, and leaves the history as it
// was. An unreadable directory below a readable root is an ordinary scan.
TEST(RunUnreadableRoot, WarnsAndKeepsTheHistory) {
  const std::string stored = "{\n  \"timestamp\": \"2026-01-01T00:00:00Z\",\n  \"entries\": []\n}\n";
  struct Case {
    const char* name;
    bool rootFails;    // the root's listing fails, else its child's
    bool rootMissing;  // the root does not exist at all
    std::string err;
  } cases[] = {
      {"missing", false, true, "Warning: cannot read '/hmoe': No such file or directory\n"},
      {"unlistable", true, false, "Warning: cannot read '/hmoe': Permission denied\n"},
      {"a child unlistable", false, false, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    InProcessRun r;
    if (!c.rootMissing) r.fs.addDir("/hmoe", {{"sub", 0, true}, {"f.txt", 10}});
    if (c.rootFails) r.fs.failListing("/hmoe");
    if (!c.rootFails && !c.rootMissing) r.fs.failListing("/hmoe/sub");
    r.home.write(".heftscan/db.json", stored);
    EXPECT_EQ(r.run({"/hmoe"}), 0);
    EXPECT_EQ(r.err.text(), c.err);
    EXPECT_NE(r.out.text().find("Top 15 largest directories in '/hmoe':\n"), std::string::npos);
    const std::string after = r.home.read(".heftscan/db.json");
    if (c.err.empty()) {
      EXPECT_NE(after.find("\"path\": \"/hmoe/sub\""), std::string::npos) << after;
    } else {
      EXPECT_EQ(after, stored);
    }
  }
}

// The stored sizes, by path.
std::map<std::string, std::int64_t> storedSizes(const std::string& home) {
  std::map<std::string, std::int64_t> m;
  loadPreviousData(getDbPath(home)).Sizes.forEach([&](std::string_view path, std::int64_t size) {
    m.emplace(path, size);
  });
  return m;
}

TEST(RunHistory, WhatARunDidNotReadKeepsItsStoredSize) {
  InProcessRun r;
  r.fs.addDir("/r", {{"a", 0, true}, {"b", 0, true}, {"f.txt", 2048}});
  r.fs.addDir("/r/a", {{"x", 0, true}, {"g.txt", 4096}});
  r.fs.addDir("/r/a/x", {{"h.bin", 1 << 20}});
  r.fs.addDir("/r/b", {{"k.txt", 3 << 20}});
  bool interruptAtRoot = false;
  r.fs.onList("/r", [&] {
    if (interruptAtRoot) r.interrupt();
  });
  ASSERT_EQ(r.run({"/r"}), 0);
  const auto whole = storedSizes(r.home.root());
  ASSERT_EQ(whole.size(), 4u);
  ASSERT_EQ(whole.at("/r/a/x"), 1 << 20);

  const std::string document = shareText("100.00%", kYellow, "Document");
  struct Case {
    const char* name;
    std::vector<std::string> args;
    bool interrupt;
    std::string rows;
  } cases[] = {
      // /r/a and /r/b were queued and never read.
      {"interrupted while the root is listed", {"/r"}, true,
       reportRow("2 KB", "/r", "", document) + reportRow("0 KB", "/r/a", "", "No files") +
           reportRow("0 KB", "/r/b", "", "No files")},
      // The root is given up at its first entry: nothing below it is seen.
      {"given up at the time limit", {"-slow-threshold=-1ns", "/r"}, false,
       reportRow("0 KB", "/r", " (skipped)", "No files")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::size_t from = r.out.text().size();
    interruptAtRoot = c.interrupt;
    ASSERT_EQ(r.run(c.args), 0);
    // The tree did not change: no size may look changed or lost.
    EXPECT_EQ(storedSizes(r.home.root()), whole);
    const std::string out = r.out.text().substr(from);
    const std::string header = "Top 15 largest directories in '/r':\n";
    EXPECT_NE(out.find(header + c.rows + "\nTime since last scan: "), std::string::npos) << out;
  }
}

}  // namespace
}  // namespace heftscan
