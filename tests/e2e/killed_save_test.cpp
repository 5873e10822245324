// Runs killed with SIGKILL in the middle of saving a large history: the
// history file stays whole, a killed save leaves no partial file under a
// name, and the next complete run leaves nothing but the history itself.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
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

// A descriptor that becomes readable when process `pid` ends; -1 where the
// system has none.
int exitEventOf(int pid) { return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)); }

// Follows a run's save through the events of the history's folder: the span
// from the first write into a file other than the history (the new one,
// under a name or none, "#<inode>") to that file's close, which comes before
// the rename. When `killAfter` is set, kills the run with SIGKILL that long
// into the span, unless the span is over by then.
struct SaveWatch {
  explicit SaveWatch(const std::string& folder, std::optional<Clock::duration> killAfter = std::nullopt)
      : KillAfter(killAfter), events_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
    // Watched before the run starts, so that no write can come first.
    if (events_ >= 0) ::inotify_add_watch(events_, folder.c_str(), IN_MODIFY | IN_CLOSE_WRITE | IN_MOVE);
  }
  ~SaveWatch() {
    if (events_ >= 0) ::close(events_);
  }
  bool watching() const { return events_ >= 0; }
  SaveWatch(const SaveWatch&) = delete;
  SaveWatch& operator=(const SaveWatch&) = delete;

  std::optional<Clock::duration> KillAfter;
  std::optional<Clock::time_point> Opened;
  std::optional<Clock::time_point> Closed;
  bool Sent = false;

  ProcessOptions options(const std::string& home) {
    ProcessOptions o = testing::withHome(home);
    o.Timeout = std::chrono::milliseconds(120000);
    o.Watch = [this](int pid, const std::atomic<bool>&) { follow(pid); };
    return o;
  }

 private:
  // Until the run ends: every event as it comes, and the kill at its moment.
  void follow(int pid) {
    const int exited = exitEventOf(pid);
    for (;;) {
      takeEvents();
      const bool killDue = KillAfter && Opened && !Closed && !Sent;
      timespec wait{};
      if (killDue) {
        const auto left = std::max(Clock::duration::zero(), *Opened + *KillAfter - Clock::now());
        const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
        wait = {static_cast<time_t>(ns / 1000000000), static_cast<long>(ns % 1000000000)};
      }
      pollfd fds[2] = {{events_, POLLIN, 0}, {exited, POLLIN, 0}};
      const int n = ::ppoll(fds, 2, killDue ? &wait : nullptr, nullptr);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 || (fds[1].revents & POLLIN)) break;
      if (n > 0) continue;
      // The moment has come: only while the file is still open, since later
      // the save is over.
      takeEvents();
      if (!Closed) {
        ::kill(pid, SIGKILL);
        Sent = true;
      }
    }
    takeEvents();
    if (exited >= 0) ::close(exited);
  }

  void takeEvents() {
    alignas(inotify_event) char buf[4096];
    for (;;) {
      const ssize_t got = ::read(events_, buf, sizeof buf);
      if (got <= 0) return;
      for (const char* p = buf; p < buf + got;) {
        const auto* e = reinterpret_cast<const inotify_event*>(p);
        const std::string name = e->len ? e->name : "";
        if ((e->mask & IN_MODIFY) && !Opened && name != "db.json") {
          Opened = Clock::now();
          writing_ = name;
        }
        // A named temporary may be renamed into place before it is closed.
        if ((e->mask & IN_MOVED_FROM) && Opened && !Closed && name == writing_) moveCookie_ = e->cookie;
        if ((e->mask & IN_MOVED_TO) && moveCookie_ && e->cookie == *moveCookie_) {
          writing_ = name;
          moveCookie_.reset();
        }
        if ((e->mask & IN_CLOSE_WRITE) && Opened && !Closed && name == writing_) Closed = Clock::now();
        p += sizeof(inotify_event) + e->len;
      }
    }
  }

  int events_;
  std::string writing_;
  std::optional<std::uint32_t> moveCookie_;
};

TEST(E2eKilledSave, HistoryStaysWholeAndNoTemporaryOutlivesTheNextRun) {
  if (const int probe = exitEventOf(::getpid()); probe >= 0) {
    ::close(probe);
  } else {
    GTEST_SKIP() << "no descriptor for a process's end";
  }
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
  ASSERT_TRUE(timing.watching()) << "no events of the history's folder";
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
