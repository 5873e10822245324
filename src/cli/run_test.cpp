#include "cli/run.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <new>
#include <optional>
#include <thread>

#include "cli/options.h"
#include "history/history.h"
#include "output/colors.h"
#include "support/fake_filesystem.h"
#include "support/lookups.h"
#include "support/run_output.h"
#include "support/string_sink.h"
#include "support/temp_tree.h"

namespace heftscan {
namespace {

using testing::FakeFileSystem;
using testing::loadHistoryAt;
using testing::reportRow;
using testing::shareText;
using testing::StringSink;
using testing::TempTree;

struct InProcessRun {
  FakeFileSystem fs;
  StringSink out, err;
  TempTree home;
  std::function<void()> interrupt;  // set once the run arms the key
  std::optional<Error> armError;     // the key's watcher cannot start
  // Threads the run may start: the status line's, then the history
  // reader's; the others are refused as by a system out of them.
  int threadsLeft = 2;
  OutputSink* output = nullptr;  // instead of `out`

  int run(const std::vector<std::string>& args) {
    RunEnv env{fs, output ? *output : out, err, home.root(),
               [this](std::function<void()> f) -> Status {
                 if (armError) return *armError;
                 interrupt = std::move(f);
                 return Ok{};
               },
               [this](std::function<void()> f) -> Result<std::thread> {
                 if (threadsLeft-- <= 0) return Error{EAGAIN, "cannot start a thread: Try again", false, 23};
                 return std::thread(std::move(f));
               }};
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
    // Exactly one status call, for "/", even when a directory is given and the answer does not
    // affect the root.
    EXPECT_EQ(r.fs.statted(), std::vector<std::string>{"/"});
    const std::string out = r.out.text();
    // rfind from position 0 can match only at the start, so this is a prefix test.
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
    // Still empty, so the run ended before it armed the key.
    EXPECT_FALSE(r.interrupt);
  }
}

TEST(RunInterrupt, NoticeThenPartialReportAndSuccess) {
  InProcessRun r;
  r.fs.addDir("/r", {{"a", 0, true}, {"b", 0, true}, {"f.txt", 2048}});
  r.fs.addDir("/r/a", {{"x.txt", 4096}});
  r.fs.addDir("/r/b", {});
  r.fs.onList("/r", [&] {
    // A failure here leaves only this lambda; calling an empty std::function would throw instead.
    ASSERT_TRUE(r.interrupt);
    r.interrupt();
  });
  EXPECT_EQ(r.run({"/r"}), 0);
  EXPECT_EQ(r.err.text(), "\nInterrupted. Finalizing...\n");
  // The stop rises while "/r" is being listed, so neither queued child is opened.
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
  loadHistoryAt(getDbPath(home)).Sizes.forEach([&](std::string_view path, std::int64_t size) {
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
      // Excluded is not read either.
      {"the root excluded", {"-exclude", "", "/r"}, false,
       reportRow("0 KB", "/r", " (skipped)", "No files")},
      {"a folder excluded", {"-exclude", "/r/a", "/r"}, false,
       reportRow("3.00 MB", "/r/b", "", document) + reportRow("2 KB", "/r", "", document) +
           reportRow("0 KB", "/r/a", " (skipped)", "No files")},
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

const std::string kStored =
    "{\n  \"timestamp\": \"2026-01-01T00:00:00Z\",\n  \"entries\": [\n    {\n      \"path\": \"/r\",\n"
    "      \"size\": 1024\n    }\n  ]\n}\n";

// A thread that cannot be had: without the status line's or the reader's
// the run goes on (the history read in this thread); without the key's
// watcher it ends with one line and leaves the history alone.
TEST(RunOutOfThreads, GoesOnWithoutTheLineOrEndsBeforeTheWalk) {
  struct Case {
    const char* name;
    bool watcherFails;
    int threads;
    int status;
    std::string err;
    bool statusLine;
  } cases[] = {
      {"every thread", false, 2, 0, "", true},
      {"no history reader", false, 1, 0, "", true},
      {"no status line", false, 0, 0, "", false},
      {"no interrupt watcher", true, 2, 3, "heftscan: cannot start a thread: Try again\n", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    InProcessRun r;
    r.fs.addDir("/r", {{"f.txt", 2048}});
    r.home.write(".heftscan/db.json", kStored);
    r.threadsLeft = c.threads;
    if (c.watcherFails) r.armError = Error{EAGAIN, "cannot start a thread: Try again", false, 23};
    EXPECT_EQ(r.run({"/r"}), c.status);
    EXPECT_EQ(r.err.text(), c.err);
    const std::string out = r.out.text();
    EXPECT_EQ(out.find(kClearLine) != std::string::npos, c.statusLine) << out;
    if (c.status == 3) {
      EXPECT_EQ(out, "");
      EXPECT_TRUE(r.fs.listed().empty());
      EXPECT_EQ(r.home.read(".heftscan/db.json"), kStored);
    } else {
      // The stored 1 KB was read, whichever thread read it.
      EXPECT_NE(out.find(reportRow("2 KB", "/r", " (+0.00 MB, +100.00%)", shareText("100.00%", kYellow, "Document"))),
                std::string::npos)
          << out;
      EXPECT_EQ(storedSizes(r.home.root()).at("/r"), 2048);
    }
  }
}

// Memory that cannot be had, wherever in the walk: one line, status 3, and
// nothing saved.
TEST(RunOutOfMemory, OneLineAndTheHistoryLeftAlone) {
  for (const bool atRoot : {true, false}) {
    SCOPED_TRACE(atRoot ? "listing the root" : "listing a child");
    InProcessRun r;
    r.fs.addDir("/r", {{"a", 0, true}, {"f.txt", 2048}});
    r.fs.addDir("/r/a", {{"g.txt", 1}});
    r.home.write(".heftscan/db.json", kStored);
    r.fs.onList(atRoot ? "/r" : "/r/a", [] { throw std::bad_alloc(); });
    EXPECT_EQ(r.run({"/r"}), 3);
    EXPECT_EQ(r.err.text(), "heftscan: out of memory\n");
    EXPECT_EQ(r.home.read(".heftscan/db.json"), kStored);
    EXPECT_EQ(r.out.text().find("Top 15"), std::string::npos);
  }
}

// Standard output that fails: the run goes on, saves, and says so last.
class FailingSink final : public OutputSink {
 public:
  void write(std::string_view) override { failed_ = true; }
  void flush() override {}
  std::optional<Error> writeError() override {
    if (!failed_) return std::nullopt;
    return Error{ENOSPC, "write error: No space left on device", false, 13};
  }

 private:
  bool failed_ = false;
};

TEST(RunWriteError, SavesThenReportsTheErrorWithStatusOne) {
  struct Case {
    std::vector<std::string> args;
    int status;
  } cases[] = {{{"/r"}, 1}, {{"-version"}, 1}, {{"-bogus"}, 2}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args[0]);
    InProcessRun r;
    FailingSink failing;
    r.output = &failing;
    r.fs.addDir("/r", {{"f.txt", 2048}});
    r.home.write(".heftscan/db.json", kStored);
    EXPECT_EQ(r.run(c.args), c.status);
    const std::string line = "heftscan: write error: No space left on device\n";
    const std::string err = r.err.text();
    EXPECT_EQ(err.substr(err.size() - std::min(err.size(), line.size())), line);
    EXPECT_EQ(storedSizes(r.home.root()).at("/r"), c.args[0] == "/r" ? 2048 : 1024);
  }
}

// A history that is there but could not be read may hold what only this
// run failed to read: a run that did not read everything leaves it.
TEST(RunHistory, ARejectedHistoryIsReplacedOnlyByAWholeRun) {
  const std::string rejected = R"({"entries":[{"path":"/r/a","size":1.5}]})";
  struct Case {
    const char* name;
    std::vector<std::string> args;
    bool interrupt, kept;
  } cases[] = {
      {"interrupted", {"/r"}, true, true},
      {"the root excluded", {"-exclude", "", "/r"}, false, true},
      {"given up at the time limit", {"-slow-threshold=-1ns", "/r"}, false, true},
      {"a folder below the root excluded", {"-exclude", "/r/a", "/r"}, false, false},
      {"whole", {"/r"}, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    InProcessRun r;
    r.fs.addDir("/r", {{"a", 0, true}, {"f.txt", 2048}});
    r.fs.addDir("/r/a", {{"g.txt", 4096}});
    r.fs.onList("/r", [&] {
      if (c.interrupt) r.interrupt();
    });
    r.home.write(".heftscan/db.json", rejected);
    ASSERT_EQ(r.run(c.args), 0);
    const std::string db = r.home.path(".heftscan/db.json");
    const std::string warning = "Warning: keeping " + db +
                                " as it was: it could not be read, and this run did not read every "
                                "folder\n";
    if (c.kept) {
      EXPECT_EQ(r.home.read(".heftscan/db.json"), rejected);
      EXPECT_NE(r.err.text().find(warning), std::string::npos) << r.err.text();
    } else {
      EXPECT_EQ(storedSizes(r.home.root()).count("/r"), 1u);
      EXPECT_EQ(r.err.text(), "");
    }
  }
}

}  // namespace
}  // namespace heftscan
