// Faults from outside, met by the built binary: directories it may not read,
// a tree that changes under the walk, interrupts at any moment, hostile
// names, a history that cannot be saved, and a standard output that goes away.

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <random>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "common/path.h"
#include "common/text.h"
#include "history/json_reader.h"
#include "output/colors.h"
#include "output/report.h"
#include "support/history_text.h"
#include "support/process.h"
#include "support/temp_tree.h"

namespace heftscan {
namespace {

#if defined(__SANITIZE_THREAD__)
constexpr bool kUnderThreadSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
constexpr bool kUnderThreadSanitizer = true;
#else
constexpr bool kUnderThreadSanitizer = false;
#endif
#else
constexpr bool kUnderThreadSanitizer = false;
#endif

using testing::heftscanBinary;
using testing::interruptAfterOutput;
using testing::ProcessOptions;
using testing::ProcessResult;
using testing::readFromMemory;
using testing::runHeftscanBinary;
using testing::runProcess;
using testing::TempTree;

constexpr int kNobody = 65534;
const std::string kNotice = "\nInterrupted. Finalizing...\n";

// A run that takes longer than this counts as a hang.
ProcessOptions bounded(const std::string& home) {
  ProcessOptions o = testing::withHome(home);
  o.Timeout = std::chrono::milliseconds(20000);
  return o;
}

std::string dbPathIn(const std::string& home) { return home + "/.heftscan/db.json"; }

std::optional<std::string> readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The history at `path` as the next run would read it; nullopt when it is
// missing or would be rejected.
std::optional<HistoryDocument> readDb(const std::string& path) {
  const std::optional<std::string> bytes = readFile(path);
  if (!bytes) return std::nullopt;
  return readHistoryDocument(readFromMemory(*bytes));
}

// One report row: the path as shown and what follows it.
struct Row {
  std::string Path;
  std::string Note;
};

// The rows after the report's header; a line that is not a well-formed row
// fails the test.
std::vector<Row> reportRows(const std::string& out) {
  static const std::regex kRow(
      "^[0-9]+(\\.[0-9]{2})? (KB|MB|GB) +\x1b\\[1m(.*)\x1b\\[0m"
      "(( \\(skipped\\))?( \\([+-]?[0-9]+\\.[0-9]{2} MB, [+-]?[0-9]+\\.[0-9]{2}%\\))?)$");
  static const std::regex kShares("^ + -> File types: .*$");
  std::vector<Row> rows;
  const std::size_t header = out.find("largest directories in '");
  if (header == std::string::npos) {
    ADD_FAILURE() << "no report in:\n" << out;
    return rows;
  }
  std::size_t at = out.find('\n', header) + 1;
  bool shares = false;
  while (at < out.size()) {
    const std::size_t end = out.find('\n', at);
    if (end == std::string::npos) break;
    const std::string line = out.substr(at, end - at);
    at = end + 1;
    if (line.empty() || line.rfind("Time since last scan: ", 0) == 0) break;
    std::smatch m;
    if (shares) {
      EXPECT_TRUE(std::regex_match(line, kShares)) << line;
    } else if (std::regex_match(line, m, kRow)) {
      rows.push_back(Row{m[3].str(), m[4].str()});
    } else {
      ADD_FAILURE() << "not a report row: " << line;
    }
    shares = !shares;
  }
  return rows;
}

// Every line of stdout, once our own colour and clear-line codes are taken
// out, must be shown on a terminal as it is.
void expectTerminalSafe(std::string out) {
  for (const std::string_view code :
       {kClearLine, kReset, kBold, kRed, kGreen, kYellow, kBlue, kMagenta, kCyan}) {
    for (std::size_t at; (at = out.find(code)) != std::string::npos;) out.erase(at, code.size());
  }
  std::size_t at = 0;
  while (at <= out.size()) {
    std::size_t end = out.find('\n', at);
    if (end == std::string::npos) end = out.size();
    const std::string line = out.substr(at, end - at);
    EXPECT_EQ(terminalSafe(line), line);
    at = end + 1;
  }
}

// Checks common to every completed run over `root`.
void expectCompleteRun(const ProcessResult& r, const std::string& root, const std::string& home) {
  EXPECT_FALSE(r.TimedOut);
  EXPECT_EQ(r.Signal, 0);
  EXPECT_EQ(r.ExitStatus, 0) << r.Err;
  EXPECT_NE(r.Out.find("largest directories in '" + terminalSafe(root) + "':\n"), std::string::npos)
      << r.Out;
  std::set<std::string> seen;
  for (const Row& row : reportRows(r.Out)) {
    EXPECT_EQ(row.Path.rfind(terminalSafe(root), 0), 0u) << row.Path;
    EXPECT_TRUE(seen.insert(row.Path).second) << "shown twice: " << row.Path;
  }
  const std::optional<HistoryDocument> db = readDb(dbPathIn(home));
  ASSERT_TRUE(db.has_value()) << "history missing or unreadable";
  EXPECT_TRUE(db->Sizes.find(root).has_value());
}

// Removes `name` under the open directory `dirFd` with everything in it,
// one level at a time, so depth and path length do not matter.
void removeAt(int dirFd, const std::string& name) {
  const int fd = ::openat(dirFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    ::unlinkat(dirFd, name.c_str(), 0);
    return;
  }
  std::vector<std::pair<std::string, bool>> entries;
  if (DIR* d = ::fdopendir(fd)) {
    while (const dirent* e = ::readdir(d)) {
      const std::string n = e->d_name;
      if (n == "." || n == "..") continue;
      struct stat st {};
      const bool isDir = ::fstatat(fd, n.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode);
      entries.emplace_back(n, isDir);
    }
    for (const auto& [n, isDir] : entries) {
      if (isDir) {
        removeAt(fd, n);
      } else {
        ::unlinkat(fd, n.c_str(), 0);
      }
    }
    ::closedir(d);
  } else {
    ::close(fd);
  }
  ::unlinkat(dirFd, name.c_str(), AT_REMOVEDIR);
}

// A chain of directories whose full paths pass PATH_MAX, built and removed
// relative to open descriptors, each level holding one 10-byte file.
class DeepTree {
 public:
  DeepTree(std::string parent, int levels, std::size_t nameLen)
      : parent_(std::move(parent)), name_(nameLen, 'd') {
    int fd = ::open(parent_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    for (int i = 0; i < levels && fd >= 0; ++i) {
      ::mkdirat(fd, name_.c_str(), 0755);
      const int next = ::openat(fd, name_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      ::close(fd);
      fd = next;
      if (fd < 0) break;
      const int f = ::openat(fd, "f.bin", O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
      if (f >= 0) {
        (void)!::write(f, "0123456789", 10);
        ::close(f);
      }
      ++built_;
    }
    if (fd >= 0) ::close(fd);
  }
  ~DeepTree() {
    const int fd = ::open(parent_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    removeAt(fd, name_);
    ::close(fd);
  }
  DeepTree(const DeepTree&) = delete;
  DeepTree& operator=(const DeepTree&) = delete;

  int built() const { return built_; }
  // The path of level `i`, 1 being the directory right under the parent.
  std::string path(int i) const {
    std::string p = parent_;
    for (int k = 0; k < i; ++k) p += "/" + name_;
    return p;
  }

 private:
  std::string parent_;
  std::string name_;
  int built_ = 0;
};

std::string setprivProgram() {
  for (const char* p : {"/usr/bin/setpriv", "/bin/setpriv"}) {
    if (::access(p, X_OK) == 0) return p;
  }
  return {};
}

// setpriv's arguments that run `command` as nobody with no groups.
std::vector<std::string> asNobody(const std::vector<std::string>& command) {
  std::vector<std::string> args = {"--reuid=" + std::to_string(kNobody),
                                   "--regid=" + std::to_string(kNobody), "--clear-groups", "--"};
  args.insert(args.end(), command.begin(), command.end());
  return args;
}

// Skips without setpriv; fails when nobody cannot run the binary, since then
// the test would show nothing about the walk.
#define REQUIRE_NOBODY(setpriv)                                                             \
  do {                                                                                      \
    if ((setpriv).empty()) GTEST_SKIP() << "setpriv (util-linux) not found: cannot drop root"; \
    if (::geteuid() != 0) GTEST_SKIP() << "not root: cannot switch to nobody";              \
    const ProcessResult probe = runProcess((setpriv), asNobody({heftscanBinary(), "-version"})); \
    ASSERT_EQ(probe.ExitStatus, 0) << "nobody cannot run " << heftscanBinary()              \
                                   << " (the binary and its folders must be world-executable): " \
                                   << probe.Err;                                           \
  } while (0)

TEST(E2eFault, UnreadableDirectoriesAreSkippedWithNothingBelowThem) {
  const std::string setpriv = setprivProgram();
  REQUIRE_NOBODY(setpriv);
  TempTree t;
  TempTree home;
  ASSERT_EQ(::chmod(t.root().c_str(), 0755), 0);
  ASSERT_EQ(::chown(home.root().c_str(), kNobody, kNobody), 0);
  t.file("open/a.bin", 1 << 20);
  t.file("open/shut/b.bin", 1 << 20);
  t.file("locked/inner/c.bin", 1 << 20);
  t.file("locked/d.bin", 1 << 20);
  t.file("namesonly/e.bin", 1 << 20);  // listable, but its entries cannot be examined
  ASSERT_EQ(::chmod(t.path("open/shut").c_str(), 0000), 0);
  ASSERT_EQ(::chmod(t.path("locked").c_str(), 0700), 0);
  ASSERT_EQ(::chmod(t.path("namesonly").c_str(), 0744), 0);

  const ProcessResult r =
      runProcess(setpriv, asNobody({heftscanBinary(), "-top", "100", t.root()}), bounded(home.root()));
  expectCompleteRun(r, t.root(), home.root());
  EXPECT_EQ(r.Err, "");
  std::vector<Row> rows = reportRows(r.Out);
  auto noteOf = [&](const std::string& rel) -> std::optional<std::string> {
    for (const Row& row : rows) {
      if (row.Path == t.path(rel)) return row.Note;
    }
    return std::nullopt;
  };
  for (const char* rel : {"open/shut", "locked", "namesonly"}) {
    SCOPED_TRACE(rel);
    EXPECT_EQ(noteOf(rel), " (skipped)");
  }
  EXPECT_EQ(noteOf("open"), "");
  EXPECT_EQ(noteOf("locked/inner"), std::nullopt);
  EXPECT_EQ(r.Out.find(t.path("locked/")), std::string::npos);

  const std::optional<HistoryDocument> db = readDb(dbPathIn(home.root()));
  ASSERT_TRUE(db.has_value());
  EXPECT_EQ(db->Sizes.find(t.path("open")), std::int64_t{1} << 20);
  EXPECT_EQ(db->Sizes.find(t.path("locked")), 0);
  EXPECT_EQ(db->Sizes.find(t.path("namesonly")), 0);
  EXPECT_EQ(db->Sizes.find(t.path("locked/inner")), std::nullopt);
}

// A folder of one 1 MiB file that any user may read, and a history that
// stored half of it, for runs made as another user.
struct HalfStoredTree {
  TempTree t, home;
  std::string previous;
  HalfStoredTree() {
    EXPECT_EQ(::chmod(t.root().c_str(), 0755), 0);
    t.file("a/x.bin", 1 << 20);
    previous = "{\"timestamp\":\"2001-02-03T04:05:06Z\",\"entries\":[{\"path\":\"" + t.path("a") +
               "\",\"size\":524288}]}";
  }
};

TEST(E2eFault, HistoryInAReadOnlyFolderIsKeptAndWarnedAbout) {
  const std::string setpriv = setprivProgram();
  REQUIRE_NOBODY(setpriv);
  HalfStoredTree tree;
  const TempTree& t = tree.t;
  TempTree& home = tree.home;
  const std::string& previous = tree.previous;
  home.write(".heftscan/db.json", previous);
  for (const std::string& p : {home.root(), home.path(".heftscan"), dbPathIn(home.root())}) {
    ASSERT_EQ(::chown(p.c_str(), kNobody, kNobody), 0) << p;
  }
  ASSERT_EQ(::chmod(dbPathIn(home.root()).c_str(), 0444), 0);
  ASSERT_EQ(::chmod(home.path(".heftscan").c_str(), 0555), 0);

  const ProcessResult r =
      runProcess(setpriv, asNobody({heftscanBinary(), t.root()}), bounded(home.root()));
  EXPECT_FALSE(r.TimedOut);
  EXPECT_EQ(r.ExitStatus, 0);
  // The old history still served this run.
  EXPECT_NE(r.Out.find(formatChange(1 << 20, 524288)), std::string::npos) << r.Out;
  const std::string warning = "Warning: unable to save data to " + dbPathIn(home.root()) + ": ";
  EXPECT_EQ(r.Err.rfind(warning, 0), 0u) << r.Err;
  EXPECT_NE(r.Err.find(std::string(std::strerror(EACCES)) + "\n"), std::string::npos) << r.Err;
  EXPECT_EQ(readFile(dbPathIn(home.root())), previous);
}

// Creates and deletes directories, and swaps directories for files, under
// `base` until it is destroyed.
class Churn {
 public:
  explicit Churn(std::string base) : base_(std::move(base)), thread_([this] { run(); }) {}
  ~Churn() {
    stop_ = true;
    thread_.join();
  }
  Churn(const Churn&) = delete;
  Churn& operator=(const Churn&) = delete;

 private:
  void run() {
    for (unsigned n = 0; !stop_; ++n) {
      const std::string a = base_ + "/c" + std::to_string(n % 40);
      if (n % 80 < 40) {
        ::mkdir(a.c_str(), 0755);
        ::mkdir((a + "/x").c_str(), 0755);
        ::mkdir((a + "/x/y").c_str(), 0755);
        const int f = ::open((a + "/x/f.txt").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        if (f >= 0) {
          (void)!::write(f, "churn", 5);
          ::close(f);
        }
      } else {
        ::unlink((a + "/x/f.txt").c_str());
        ::rmdir((a + "/x/y").c_str());
        ::rmdir((a + "/x").c_str());
        ::rmdir(a.c_str());
        // The walk may have queued it as a directory.
        const int f = ::open(a.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        if (f >= 0) ::close(f);
        ::unlink(a.c_str());
      }
    }
  }

  std::string base_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

TEST(E2eFault, TreeChangingUnderTheWalk) {
  TempTree t;
  TempTree home;
  for (int i = 0; i < 15; ++i) {
    for (int j = 0; j < 15; ++j) t.file("s" + std::to_string(i) + "/t" + std::to_string(j) + "/f.txt", 100);
  }
  t.dir("churn");
  Churn churn(t.path("churn"));
  for (int run = 0; run < 5; ++run) {
    SCOPED_TRACE(run);
    ::unlink(dbPathIn(home.root()).c_str());
    const ProcessResult r = runHeftscanBinary({"-top", "100000", t.root()}, bounded(home.root()));
    expectCompleteRun(r, t.root(), home.root());
    EXPECT_EQ(r.Err, "");
  }
}

// An interrupt that comes while the run is held in writing its announcement,
// after the key is armed and before the walk: the walk is cut short at its
// root, and the run still reports and saves. The root's path is longer than
// the pipe holds three times over, so the announcement cannot be written
// whole before the test lets it; the test reads on only once the notice is
// out.
TEST(E2eFault, InterruptBeforeTheWalkCutsItShort) {
  if (!testing::pipesCanBeSized()) GTEST_SKIP() << "a pipe's size cannot be chosen here";
  // Its runtime (GCC 12's) crashes in its rmdir interceptor as the tree of
  // 15 KB paths is removed; the walk itself has one thread here.
  if (kUnderThreadSanitizer) GTEST_SKIP() << "ThreadSanitizer's rmdir fails on paths this long";
  // Under qemu-user the s390x test executable itself crashes here; the
  // native builds check the behaviour.
  if (testing::testEmulator()) GTEST_SKIP() << "the test executable crashes in this test under qemu-user (s390x)";
  constexpr int kPipeBytes = 4096;
  TempTree t;
  const DeepTree deep(t.root(), 60, 250);
  ASSERT_EQ(deep.built(), 60);
  const std::string root = deep.path(60);
  ASSERT_GT(root.size(), std::size_t{3} * kPipeBytes);
  TempTree home;
  bool sent = false;
  ProcessOptions opts = bounded(home.root());
  opts.OutputPipeBytes = kPipeBytes;
  opts.OnOutput = [&sent](int pid, const std::string& out) {
    if (sent || out.find("Scanning '") == std::string::npos) return;
    ::kill(pid, SIGINT);
    sent = true;
  };
  opts.ReadOutputWhen = [&sent](const std::string& err) { return !sent || err == kNotice; };
  const ProcessResult r = runHeftscanBinary({root}, opts);
  EXPECT_TRUE(sent);
  EXPECT_EQ(r.Err, kNotice);
  expectCompleteRun(r, root, home.root());
  // Its own 10-byte file was never counted.
  const std::optional<HistoryDocument> db = readDb(dbPathIn(home.root()));
  ASSERT_TRUE(db.has_value());
  EXPECT_NE(db->Sizes.find(root), std::optional<std::int64_t>(10));
}

// Interrupts at chosen moments: at moments from the announcement on to past
// the end of a typical walk, and from the report on, when the run was over
// and nothing may be lost. Every run must still report and save, and a walk
// is only ever cut short with the notice. The moments come from a fixed
// seed, shown with each case.
TEST(E2eFault, InterruptAtAnyMomentStillReportsAndSaves) {
  // Each tree with the directories that hold a 10-byte file: a walk that was
  // not cut short counts every one of them.
  TempTree wide;  // long enough a walk that an interrupt finds it running
  std::vector<std::string> wideMeasured;
  for (int i = 0; i < 30; ++i) {
    for (int j = 0; j < 30; ++j) {
      const std::string rel = "d" + std::to_string(i) + "/e" + std::to_string(j);
      wide.file(rel + "/f.log", 10);
      wideMeasured.push_back(cleanPath(wide.path(rel)));
    }
  }
  TempTree small;
  small.file("a/f.log", 10);
  const std::vector<std::string> smallMeasured = {cleanPath(small.path("a"))};
  TempTree home;

  enum class Walk { Either, Whole };
  struct Case {
    std::string name;
    const TempTree* tree;
    const std::vector<std::string>* measured;
    std::string marker;
    std::chrono::microseconds delay;
    Walk walk;
  };
  // The announcement comes after the watcher is armed; an interrupt before
  // it ends the process by design.
  constexpr unsigned kSeed = 20240611;
  RecordProperty("seed", static_cast<int>(kSeed));
  const std::string announced = "'...\n\n";
  std::vector<Case> cases;
  SCOPED_TRACE("seed " + std::to_string(kSeed));
  std::mt19937 rng(kSeed);
  std::uniform_int_distribution<int> delayUs(0, 150000);
  for (int run = 0; run < 20; ++run) {
    cases.push_back({"during the walk", &wide, &wideMeasured, announced,
                     std::chrono::microseconds(delayUs(rng)), Walk::Either});
  }
  // The report leaves in the run's last flush; from then on, step by step,
  // until the process has surely gone.
  for (int run = 0; run < 20; ++run) {
    cases.push_back({"after the report", &small, &smallMeasured, "largest directories in '",
                     std::chrono::microseconds(run * run * 50), Walk::Whole});
  }

  int cutShort = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name + ", " + std::to_string(c.delay.count()) + " us");
    const std::string root = c.tree->root();
    ::unlink(dbPathIn(home.root()).c_str());
    bool sent = false;
    ProcessOptions opts = bounded(home.root());
    interruptAfterOutput(opts, c.marker, c.delay, sent);
    const ProcessResult r = runHeftscanBinary({root}, opts);
    EXPECT_TRUE(sent);
    expectCompleteRun(r, root, home.root());
    const std::optional<HistoryDocument> db = readDb(dbPathIn(home.root()));
    ASSERT_TRUE(db.has_value());
    bool cut = false;
    for (const std::string& dir : *c.measured) cut = cut || db->Sizes.find(dir) != 10;
    cutShort += cut ? 1 : 0;
    if (c.walk == Walk::Whole) {
      EXPECT_FALSE(cut);
    }
    // A walk is only ever cut short by the interrupt, which is announced.
    if (cut) {
      EXPECT_EQ(r.Err, kNotice);
    } else {
      EXPECT_TRUE(r.Err.empty() || r.Err == kNotice) << r.Err;
    }
  }
  RecordProperty("cut_short_runs", cutShort);
}

TEST(E2eFault, HostileNamesAreShownSafelyAndStoredExactly) {
  TempTree t;
  const std::string root = t.path("top\x1b[2J");
  struct Name {
    std::string Text;
    std::string Stored;  // as the history keeps it, when not the same
  };
  const Name names[] = {
      {"new\nline", ""},
      {"tab\tname", ""},
      {"esc\x1b[31mred", ""},
      {"csi\xc2\x9bx", ""},
      {"bell\a\x7f", ""},
      {"amp&<lt>\xe2\x80\xa8", ""},
      {std::string(255, 'n'), ""},
      // Bytes that are not UTF-8 are stored as U+FFFD.
      {"lone\x9b", "lone\xef\xbf\xbd"},
      {"bad\xff\xfeutf8", "bad\xef\xbf\xbd\xef\xbf\xbdutf8"},
  };
  auto sizeOf = [](std::size_t i) { return (std::int64_t{1} << 20) + static_cast<std::int64_t>(i); };
  for (std::size_t i = 0; i < std::size(names); ++i) {
    t.file("top\x1b[2J/" + names[i].Text + "/f.bin", sizeOf(i));
  }
  t.file("top\x1b[2J/long/" + std::string(255, 'f'), 100);
  // 20 levels of 250 bytes: well past PATH_MAX.
  const DeepTree deep(root, 20, 250);
  ASSERT_EQ(deep.built(), 20);
  ASSERT_GT(deep.path(20).size(), static_cast<std::size_t>(PATH_MAX));
  TempTree home;

  const ProcessResult first = runHeftscanBinary({"-top", "1000", root}, bounded(home.root()));
  expectCompleteRun(first, root, home.root());
  EXPECT_EQ(first.Err, "");
  EXPECT_EQ(first.Out.rfind("Scanning '" + terminalSafe(root) + "'...\n\n", 0), 0u);
  expectTerminalSafe(first.Out);

  const std::optional<HistoryDocument> db = readDb(dbPathIn(home.root()));
  ASSERT_TRUE(db.has_value());
  for (std::size_t i = 0; i < std::size(names); ++i) {
    SCOPED_TRACE(terminalSafe(names[i].Text));
    const std::string path = root + "/" + names[i].Text;
    EXPECT_NE(first.Out.find("\x1b[1m" + terminalSafe(path) + "\x1b[0m"), std::string::npos);
    const std::string stored = names[i].Stored.empty() ? path : root + "/" + names[i].Stored;
    EXPECT_EQ(db->Sizes.find(stored), sizeOf(i));
  }
  EXPECT_EQ(db->Sizes.find(root + "/long"), 100);
  // Levels whose entries' paths fit are walked; further down a level is
  // either walked too or recorded as skipped with nothing below it.
  bool ended = false;
  for (int level = 1; level <= deep.built(); ++level) {
    SCOPED_TRACE(level);
    const std::string p = deep.path(level);
    const std::optional<std::int64_t> size = db->Sizes.find(p);
    if (deep.path(level + 1).size() < PATH_MAX) {
      EXPECT_EQ(size, 10);
    } else if (ended) {
      EXPECT_EQ(size, std::nullopt);
    } else if (size != 10) {
      EXPECT_EQ(size, 0);
      ended = true;
    }
  }

  // The second run matches the stored names back to the directories.
  t.file("top\x1b[2J/new\nline/f.bin", std::int64_t{2} << 20);
  const ProcessResult second = runHeftscanBinary({"-top", "1000", root}, bounded(home.root()));
  expectCompleteRun(second, root, home.root());
  EXPECT_EQ(second.Err, "");
  expectTerminalSafe(second.Out);
  bool sawChange = false;
  for (const Row& row : reportRows(second.Out)) {
    if (row.Path == terminalSafe(root + "/new\nline")) {
      EXPECT_EQ(row.Note, formatChange(std::int64_t{2} << 20, std::int64_t{1} << 20));
      sawChange = true;
    }
  }
  EXPECT_TRUE(sawChange);
}

TEST(E2eFault, StandardOutputThatGoesAwayDoesNotHang) {
  TempTree t;
  TempTree home;
  for (int i = 0; i < 20; ++i) {
    for (int j = 0; j < 20; ++j) t.file("d" + std::to_string(i) + "/e" + std::to_string(j) + "/f.txt", 10);
  }
  struct Case {
    const char* name;
    const char* script;  // $0 is the binary, $1 the root
  } cases[] = {
      {"stdout closed", "exec \"$0\" -top 1000 \"$1\" >&-"},
      {"stdout and stderr closed", "exec \"$0\" -top 1000 \"$1\" >&- 2>&-"},
      {"pipe closed after one line", "\"$0\" -top 1000 \"$1\" | head -1"},
      {"pipe closed, SIGPIPE ignored", "trap '' PIPE; \"$0\" -top 1000 \"$1\" | head -1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ::unlink(dbPathIn(home.root()).c_str());
    const ProcessResult r =
        runProcess("/bin/sh", {"-c", c.script, heftscanBinary(), t.root()}, bounded(home.root()));
    EXPECT_FALSE(r.TimedOut);
    // Whatever the exit, a history that was written is a whole one: report
    // text must never land in a file that took over a closed descriptor.
    if (::access(dbPathIn(home.root()).c_str(), F_OK) == 0) {
      const std::optional<HistoryDocument> db = readDb(dbPathIn(home.root()));
      EXPECT_TRUE(db.has_value()) << readFile(dbPathIn(home.root())).value_or("");
    }
  }
}

// The report cannot be written: the run says so, still saves, and ends
// with status 1. A pipe without reader keeps its signal unless it is ignored.
TEST(E2eFault, StandardOutputThatCannotBeWrittenIsAnErrorAfterTheSave) {
  TempTree t;
  TempTree home;
  t.file("a/x.bin", 1 << 20);
  const std::string previous =
      "{\"timestamp\":\"2001-02-03T04:05:06Z\",\"entries\":[{\"path\":\"" + t.path("a") + "\",\"size\":5}]}";
  using Stdout = ProcessOptions::Stdout;
  struct Case {
    const char* name;
    Stdout to;
    bool ignorePipe;
    std::vector<std::string> args;  // after the root
    int status, signal;
    std::string err;
    bool saved;
  } cases[] = {
      {"a full disk", Stdout::File, false, {}, 1, 0, "heftscan: write error: No space left on device\n", true},
      {"closed", Stdout::Closed, false, {}, 1, 0, "heftscan: write error: Bad file descriptor\n", true},
      {"closed, version", Stdout::Closed, false, {"-version"}, 1, 0,
       "heftscan: write error: Bad file descriptor\n", false},
      {"no reader, SIGPIPE ignored", Stdout::GonePipe, true, {}, 1, 0, "heftscan: write error: Broken pipe\n", true},
      {"no reader", Stdout::GonePipe, false, {}, -1, SIGPIPE, "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    home.write(".heftscan/db.json", previous);
    ProcessOptions o = bounded(home.root());
    o.StdoutTo = c.to;
    o.StdoutFile = "/dev/full";
    std::vector<std::string> args = c.args;
    args.insert(args.begin(), t.root());
    // Options first: the directory ends them.
    if (!c.args.empty()) args = c.args;
    std::vector<std::string> script = {"-c", std::string(c.ignorePipe ? "trap '' PIPE; " : "") + "exec \"$0\" \"$@\"",
                                       heftscanBinary()};
    script.insert(script.end(), args.begin(), args.end());
    const ProcessResult r = runProcess("/bin/sh", script, o);
    EXPECT_FALSE(r.TimedOut);
    EXPECT_EQ(r.ExitStatus, c.status);
    EXPECT_EQ(r.Signal, c.signal);
    EXPECT_EQ(r.Err, c.err);
    if (c.saved) {
      const std::optional<HistoryDocument> db = readDb(dbPathIn(home.root()));
      ASSERT_TRUE(db.has_value());
      EXPECT_EQ(db->Sizes.find(t.path("a")), std::optional<std::int64_t>(1 << 20));
    } else {
      EXPECT_EQ(readFile(dbPathIn(home.root())), previous);
    }
  }
}

// ThreadSanitizer's runtime starts a thread of its own in the program.
constexpr unsigned kRuntimeThreads = kUnderThreadSanitizer ? 1 : 0;

// RLIMIT_NPROC counts the threads of a user, and root is above it: the run
// is made as a user of its own, whom no other test's processes count for.
TEST(E2eFault, NoThreadToBeHadEndsTheRunOrLeavesOutTheStatusLine) {
  if (testing::testEmulator())
    GTEST_SKIP() << "qemu-user starts threads of its own, which the limit would refuse first";
  const std::string setpriv = setprivProgram();
  REQUIRE_NOBODY(setpriv);
  constexpr int kAlone = 64999;
  HalfStoredTree tree;
  const TempTree& t = tree.t;
  TempTree& home = tree.home;
  const std::string& previous = tree.previous;
  struct Case {
    const char* name;
    unsigned limit;  // the process itself counts as one
  } cases[] = {{"no thread at all", 1}, {"the interrupt's watcher only", 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    home.write(".heftscan/db.json", previous);
    for (const std::string& p : {home.root(), home.path(".heftscan"), dbPathIn(home.root())}) {
      ASSERT_EQ(::chown(p.c_str(), kAlone, kAlone), 0) << p;
    }
    ProcessOptions o = bounded(home.root());
    o.ProcessLimit = c.limit + kRuntimeThreads;
    // The leak check's own thread would be refused too.
    o.Env["ASAN_OPTIONS"] = "detect_leaks=0";
    const ProcessResult r =
        runProcess(setpriv,
                   {"--reuid=" + std::to_string(kAlone), "--regid=" + std::to_string(kAlone), "--clear-groups",
                    "--", heftscanBinary(), t.root()},
                   o);
    EXPECT_FALSE(r.TimedOut);
    if (c.limit == 1) {
      EXPECT_EQ(r.ExitStatus, 3);
      EXPECT_EQ(r.Err, "heftscan: cannot start a thread: " + std::string(std::strerror(EAGAIN)) + "\n");
      EXPECT_EQ(r.Out, "");
      EXPECT_EQ(readFile(dbPathIn(home.root())), previous);
    } else {
      // No status line, and the history read in this thread served the report.
      expectCompleteRun(r, t.root(), home.root());
      EXPECT_EQ(r.Err, "");
      EXPECT_EQ(r.Out.find(kClearLine), std::string::npos) << r.Out;
      EXPECT_NE(r.Out.find(formatChange(1 << 20, 524288)), std::string::npos) << r.Out;
    }
  }
}

}  // namespace
}  // namespace heftscan
