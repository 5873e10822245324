// Runs killed with SIGKILL in the middle of saving a large history: the
// history file stays whole, a killed save leaves no partial file under a
// name, and the next complete run leaves nothing but the history itself.

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <utility>

#include "history/json_reader.h"
#include "platform/temp_file.h"
#include "support/dir_names.h"
#include "support/history_text.h"
#include "support/lookups.h"
#include "support/process.h"
#include "support/temp_tree.h"

namespace heftscan {
namespace {

using testing::namesIn;
using testing::ProcessOptions;
using testing::ProcessResult;
using testing::runHeftscanBinary;
using testing::TempTree;
using Clock = std::chrono::steady_clock;

std::optional<std::string> readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// How many entries the history at `path` holds when it is a whole document.
std::optional<std::size_t> wholeEntries(const std::string& path) {
  const std::optional<std::string> bytes = readFile(path);
  if (!bytes) return std::nullopt;
  const std::optional<HistoryDocument> doc = readHistoryDocument(testing::readFromMemory(*bytes));
  if (!doc) return std::nullopt;
  return testing::entryCount(doc->Sizes);
}

// True when `pid` holds open a file in `folder` other than its history:
// the new history being written, under a name or none ("#<inode> (deleted)").
bool writesInto(int pid, const std::string& folder) {
  const std::string fds = "/proc/" + std::to_string(pid) + "/fd";
  bool found = false;
  if (DIR* d = ::opendir(fds.c_str())) {
    while (const dirent* e = ::readdir(d)) {
      char buf[PATH_MAX];
      const ssize_t n = ::readlink((fds + "/" + e->d_name).c_str(), buf, sizeof buf);
      if (n <= 0) continue;
      const std::string target(buf, static_cast<std::size_t>(n));
      if (target.rfind(folder + "/", 0) == 0 && target != folder + "/db.json") found = true;
    }
    ::closedir(d);
  }
  return found;
}

// Watches a run for the span in which its save holds the new history open;
// when `killAfter` is set, kills it with SIGKILL that long into the span.
// The span ends when the file is closed, before it is renamed.
struct SaveWatch {
  explicit SaveWatch(std::string folder, std::optional<Clock::duration> killAfter = std::nullopt)
      : Folder(std::move(folder)), KillAfter(killAfter) {}

  std::string Folder;
  std::optional<Clock::duration> KillAfter;
  std::optional<Clock::time_point> Opened;
  std::optional<Clock::time_point> Closed;
  bool Sent = false;

  ProcessOptions options(const std::string& home) {
    ProcessOptions o = testing::withHome(home);
    o.Timeout = std::chrono::milliseconds(120000);
    o.Watch = [this](int pid, const std::atomic<bool>& ended) {
      while (!ended && !Opened) {
        if (writesInto(pid, Folder)) {
          Opened = Clock::now();
        } else {
          std::this_thread::sleep_for(std::chrono::microseconds(100));
        }
      }
      if (Opened && KillAfter) {
        while (!ended && Clock::now() < *Opened + *KillAfter) {
        }
        // Only while the file is still open: later the save is over.
        if (!ended && writesInto(pid, Folder)) {
          ::kill(pid, SIGKILL);
          Sent = true;
        }
      }
      while (!ended && !Closed) {
        if (!writesInto(pid, Folder)) Closed = Clock::now();
      }
      while (!ended) std::this_thread::sleep_for(std::chrono::microseconds(100));
    };
    return o;
  }
};

TEST(E2eKilledSave, HistoryStaysWholeAndNoTemporaryOutlivesTheNextRun) {
  if (::access("/proc/self/fd", R_OK) != 0) GTEST_SKIP() << "no /proc to watch the save through";
  TempTree t;
  TempTree home;
  // One small file per directory: a history of 10,000 entries, long enough
  // to write that a kill can land inside the save.
  for (int i = 0; i < 100; ++i) {
    for (int j = 0; j < 100; ++j)
      t.file("d" + std::to_string(i) + "/e" + std::to_string(j) + "/f", 1);
  }
  home.dir(".heftscan");
  char* real = ::realpath(home.path(".heftscan").c_str(), nullptr);
  ASSERT_NE(real, nullptr);
  const std::string folder = real;
  std::free(real);
  const std::string db = folder + "/db.json";

  // A complete run makes the old history and times the span of a save.
  SaveWatch timing{folder};
  const ProcessResult first = runHeftscanBinary({t.root()}, timing.options(home.root()));
  ASSERT_EQ(first.ExitStatus, 0) << first.Err;
  ASSERT_TRUE(timing.Opened && timing.Closed) << "the save was never seen";
  const Clock::duration saveTime = *timing.Closed - *timing.Opened;
  const std::optional<std::size_t> full = wholeEntries(db);
  ASSERT_TRUE(full.has_value());
  ASSERT_GE(*full, 10000u);
  RecordProperty(
      "save_us",
      static_cast<int>(std::chrono::duration_cast<std::chrono::microseconds>(saveTime).count()));

  // Where this system gives the new history no name while it is written, a
  // killed save leaves nothing named but, at the very end, a whole one.
  const int folderFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(folderFd, 0);
  Result<int> probe = openUnnamedTemp(folderFd, folder, 0600);
  ::close(folderFd);
  const bool unnamed = probe.ok();
  if (probe) ::close(probe.value());

  // Kills spread over the span; one that comes too late, as saves vary,
  // is tried again earlier.
  constexpr int kKills = 6;
  int landed = 0;
  Clock::duration span = saveTime;
  std::set<std::string> reported;
  std::string before = readFile(db).value_or("");
  for (int attempt = 0; landed < kKills && attempt < 4 * kKills; ++attempt) {
    SCOPED_TRACE("attempt " + std::to_string(attempt));
    SaveWatch watch{folder, span * landed / kKills};
    const ProcessResult r = runHeftscanBinary({t.root()}, watch.options(home.root()));
    EXPECT_FALSE(r.TimedOut);
    ASSERT_TRUE(watch.Opened) << "the save was never seen: " << r.Err;
    if (watch.Sent) {
      EXPECT_EQ(r.Signal, SIGKILL);
      ++landed;
    } else {
      span = span * 3 / 4;
    }

    // The old document or the new one, whole.
    const std::optional<std::string> now = readFile(db);
    ASSERT_TRUE(now.has_value());
    if (*now != before) {
      EXPECT_EQ(wholeEntries(db), full) << "the history is neither old nor whole";
    }
    before = *now;

    for (const std::string& name : namesIn(folder)) {
      if (name == "db.json" || !reported.insert(name).second) continue;
      const std::optional<std::string> left = readFile(folder + "/" + name);
      if (unnamed && wholeEntries(folder + "/" + name) != full) {
        ADD_FAILURE() << "a killed save left a partial file named " << name << " ("
                      << (left ? left->size() : 0) << " bytes)";
      }
    }
  }
  EXPECT_EQ(landed, kKills) << "too few kills landed inside the save";

  // The next complete run clears what the killed ones left.
  const ProcessResult last = runHeftscanBinary({t.root()}, testing::withHome(home.root()));
  ASSERT_EQ(last.ExitStatus, 0) << last.Err;
  EXPECT_EQ(wholeEntries(db), full);
  EXPECT_EQ(namesIn(folder), std::set<std::string>{"db.json"});
}

}  // namespace
}  // namespace heftscan
