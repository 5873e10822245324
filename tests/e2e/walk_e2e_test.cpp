// The walk of the built binary on trees that real disks have and PATH_MAX
// does not allow for: deeper than any path the kernel takes at once, and
// under a low limit on open descriptors, down to one descriptor free.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "output/colors.h"
#include "support/process.h"
#include "support/run_output.h"
#include "support/temp_tree.h"

namespace heftscan {
namespace {

using testing::runHeftscanBinary;
using testing::runProcess;
using testing::shareText;
using testing::TempTree;
using testing::withHome;

struct HistoryFigures {
  std::size_t Entries = 0;
  std::int64_t Bytes = 0;
  std::string Body;  // the document without its timestamp line
};

HistoryFigures figuresOf(const std::string& db) {
  HistoryFigures f;
  const std::string key = "\"size\": ";
  for (std::size_t at = db.find(key); at != std::string::npos; at = db.find(key, at + 1)) {
    ++f.Entries;
    f.Bytes += std::stoll(db.substr(at + key.size(), 20));
  }
  const std::size_t stamp = db.find("\"timestamp\"");
  f.Body = stamp == std::string::npos ? db : db.substr(0, stamp) + db.substr(db.find('\n', stamp));
  return f;
}

TEST(E2eWalk, ChainPastPathMaxIsWalkedWithExactSizes) {
  TempTree t;
  TempTree home;
  // 2,500 levels of "dddd/": paths of 12.5 KB, three times PATH_MAX.
  const std::string deepest = t.chain("deep", 2500, "dddd", 1000);
  ASSERT_GT(deepest.size(), 3u * 4096);
  const auto r = runHeftscanBinary({"-top", "1", t.path("deep")}, withHome(home.root()));
  ASSERT_EQ(r.ExitStatus, 0) << r.Err;
  EXPECT_EQ(r.Err, "");
  EXPECT_EQ(r.Out.find("(skipped)"), std::string::npos);
  const std::string db = home.read(".heftscan/db.json");
  const HistoryFigures f = figuresOf(db);
  EXPECT_EQ(f.Entries, 2501u);
  EXPECT_EQ(f.Bytes, 2501 * 1000);
  EXPECT_NE(db.find("\"path\": \"" + deepest + "\",\n      \"size\": 1000\n"), std::string::npos);
}

TEST(E2eWalk, SameHistoryUnderADescriptorLimitOf32) {
  TempTree t;
  // Past PATH_MAX, with a fan of 20 x 20 below: far more directories held
  // open at once than 32 descriptors allow.
  const std::string deepest = t.chain("tree", 900, "dddd", 7, 20);
  ASSERT_GT(deepest.size(), 4096u);
  for (int i = 0; i < 40; ++i) t.file("tree/w" + std::to_string(i) + "/x/f.bin", i);

  TempTree homeFree, homeLimited;
  const auto free = runHeftscanBinary({"-top", "5", t.path("tree")}, withHome(homeFree.root()));
  auto limited = withHome(homeLimited.root());
  limited.OpenFileLimit = 32;
  const auto low = runHeftscanBinary({"-top", "5", t.path("tree")}, limited);
  ASSERT_EQ(free.ExitStatus, 0) << free.Err;
  ASSERT_EQ(low.ExitStatus, 0) << low.Err;
  EXPECT_EQ(low.Err, "");
  EXPECT_EQ(low.Out.find("(skipped)"), std::string::npos);

  const HistoryFigures a = figuresOf(homeFree.read(".heftscan/db.json"));
  const HistoryFigures b = figuresOf(homeLimited.read(".heftscan/db.json"));
  const std::size_t dirs = 1 + 900 + 20 + 20 * 20 + 40 * 2;
  EXPECT_EQ(a.Entries, dirs);
  EXPECT_EQ(a.Bytes, (901 + 20 + 400) * 7 + (39 * 40) / 2);
  EXPECT_EQ(a.Body, b.Body);
}

// Hard limits that leave the walk two descriptors and one: a chain and a
// fan give the same history as without a limit, nothing is skipped, and
// the previous history is read (its time line shows).
TEST(E2eWalk, SameHistoryWithOneOrTwoDescriptorsFree) {
  TempTree t;
  t.chain("chain", 6, "c", 11);
  for (int i = 0; i < 6; ++i) {
    t.file("fan/d" + std::to_string(i) + "/e/x.txt", 100 + i);
    t.file("fan/d" + std::to_string(i) + "/y.bin", 7);
  }
  for (const char* tree : {"chain", "fan"}) {
    TempTree homeFree;
    const auto free = runProcess(HEFTSCAN_PLAIN_BIN, {"-top", "40", t.path(tree)}, withHome(homeFree.root()));
    ASSERT_EQ(free.ExitStatus, 0) << free.Err;
    const HistoryFigures want = figuresOf(homeFree.read(".heftscan/db.json"));
    for (const unsigned limit : {5u, 4u}) {
      SCOPED_TRACE(std::string(tree) + " under a limit of " + std::to_string(limit));
      TempTree home;
      auto o = withHome(home.root());
      o.OpenFileLimit = limit;
      for (int run = 0; run < 2; ++run) {
        const auto r = runProcess(HEFTSCAN_PLAIN_BIN, {"-top", "40", t.path(tree)}, o);
        ASSERT_EQ(r.ExitStatus, 0) << r.Err;
        EXPECT_EQ(r.Err, "");
        EXPECT_EQ(r.Out.find("(skipped)"), std::string::npos) << r.Out;
        EXPECT_EQ(figuresOf(home.read(".heftscan/db.json")).Body, want.Body);
        // The second run found the first one's history.
        EXPECT_EQ(r.Out.find("Time since last scan") != std::string::npos, run == 1) << r.Out;
      }
    }
  }
}

// One descriptor free: the walk steps down from where it is instead of
// from the root each time, so a deep chain costs a few calls per level, and
// a working directory deleted under the program changes nothing.
TEST(E2eWalk, OneDescriptorFreeADeepChainFromADeletedWorkingDirectory) {
  TempTree t, gone, homeFree, home;
  t.chain("deep", 2000, "d", 3, 3);
  const auto free = runProcess(HEFTSCAN_PLAIN_BIN, {"-top", "3", t.path("deep")}, withHome(homeFree.root()));
  ASSERT_EQ(free.ExitStatus, 0) << free.Err;
  const HistoryFigures want = figuresOf(homeFree.read(".heftscan/db.json"));
  ASSERT_EQ(want.Entries, 2001u + 3 + 3 * 3);

  auto o = withHome(home.root());
  o.OpenFileLimit = 4;
  // The shell runs the program itself: through the emulator, where there is one.
  std::vector<std::string> program{HEFTSCAN_PLAIN_BIN, "-top", "3", t.path("deep")};
  if (const auto emulator = testing::testEmulator()) program.insert(program.begin(), *emulator);
  auto inGone = [&](const char* script) {
    std::vector<std::string> args{"-c", script, gone.path("cwd")};
    args.insert(args.end(), program.begin(), program.end());
    return runProcess("/bin/sh", args, o);
  };
  for (const bool deleted : {false, true}) {
    SCOPED_TRACE(deleted ? "from a deleted working directory" : "from a working directory");
    gone.dir("cwd");
    const auto r = inGone(deleted ? "cd \"$0\" && rmdir \"$0\" && exec \"$@\"" : "cd \"$0\" && exec \"$@\"");
    ASSERT_EQ(r.ExitStatus, 0) << r.Err;
    EXPECT_EQ(r.Err, "");
    EXPECT_EQ(r.Out.find("(skipped)"), std::string::npos) << r.Out;
    EXPECT_EQ(figuresOf(home.read(".heftscan/db.json")).Body, want.Body);
  }
  // Without a home the history would go to the working directory: one that
  // is gone cannot take it, and nor does the walk's last directory.
  o.Env[testing::homeVariable()] = std::nullopt;
  gone.dir("cwd");
  const auto r = inGone("cd \"$0\" && rmdir \"$0\" && exec \"$@\"");
  ASSERT_EQ(r.ExitStatus, 0) << r.Err;
  EXPECT_EQ(r.Err, "Warning: unable to save data to ./heftscan-db.json: the working directory no longer exists\n");
  const auto found = runProcess("/usr/bin/find", {t.path(""), "-name", "heftscan-db.json"});
  ASSERT_EQ(found.ExitStatus, 0) << found.Err;
  EXPECT_EQ(found.Out, "");
}

// With no descriptor at all to spare, the walk says so once, naming the
// limit, and the history of the last real scan stays as it was.
TEST(E2eWalk, NoDescriptorToSpareWarnsOnceAndKeepsTheHistory) {
  if (testing::testEmulator())
    GTEST_SKIP() << "qemu-user holds a descriptor of its own while it loads the program: "
                    "under a limit of three it cannot start it";
  TempTree t, home;
  t.file("tree/a/x.txt", 10);
  ASSERT_EQ(runProcess(HEFTSCAN_PLAIN_BIN, {t.path("tree")}, withHome(home.root())).ExitStatus, 0);
  const std::string before = home.read(".heftscan/db.json");
  auto o = withHome(home.root());
  o.OpenFileLimit = 3;
  const auto r = runProcess(HEFTSCAN_PLAIN_BIN, {t.path("tree")}, o);
  ASSERT_EQ(r.ExitStatus, 0) << r.Err;
  EXPECT_EQ(r.Err,
            "Warning: no file descriptor left under the limit of 3 open files: directories opened from then on "
            "were skipped\nWarning: cannot read '" +
                t.path("tree") + "': " + std::strerror(EMFILE) + "\n");
  EXPECT_EQ(home.read(".heftscan/db.json"), before);
}

// A folder on a tmpfs, whose files may be as large as a signed 64-bit size,
// removed with what is in it.
class TmpfsFolder {
 public:
  TmpfsFolder() {
    char tmpl[] = "/dev/shm/heftscan-test-XXXXXX";
    if (::mkdtemp(tmpl) != nullptr) root_ = tmpl;
  }
  ~TmpfsFolder() {
    for (auto it = made_.rbegin(); it != made_.rend(); ++it) ::remove(it->c_str());
    if (!root_.empty()) ::rmdir(root_.c_str());
  }
  TmpfsFolder(const TmpfsFolder&) = delete;
  TmpfsFolder& operator=(const TmpfsFolder&) = delete;

  const std::string& root() const { return root_; }
  bool dir(const std::string& rel) {
    return made(rel, ::mkdir((root_ + "/" + rel).c_str(), 0755) == 0);
  }
  // A sparse file of `bytes`; false when the file system cannot hold one.
  bool sparse(const std::string& rel, std::int64_t bytes) {
    const std::string p = root_ + "/" + rel;
    const int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    made_.push_back(p);
    const bool ok = ::ftruncate(fd, static_cast<off_t>(bytes)) == 0;
    ::close(fd);
    return ok;
  }

 private:
  bool made(const std::string& rel, bool ok) {
    if (ok) made_.push_back(root_ + "/" + rel);
    return ok;
  }
  std::string root_;
  std::vector<std::string> made_;
};

TEST(E2eWalk, SizesPastTheLargestStopThereInsteadOfTurningNegative) {
  TmpfsFolder t;
  if (t.root().empty()) GTEST_SKIP() << "no tmpfs at /dev/shm";
  constexpr std::int64_t k62 = std::int64_t{1} << 62;
  ASSERT_TRUE(t.dir("big"));
  ASSERT_TRUE(t.dir("big/more"));
  if (!t.sparse("big/a.iso", k62) || !t.sparse("big/b.iso", k62)) {
    GTEST_SKIP() << "/dev/shm cannot hold a file of 2^62 bytes: " << std::strerror(errno);
  }
  ASSERT_TRUE(t.sparse("big/more/c.iso", k62));
  TempTree home;
  const auto r = runHeftscanBinary({t.root()}, withHome(home.root()));
  ASSERT_EQ(r.ExitStatus, 0) << r.Err;
  EXPECT_EQ(r.Err, "");  // nor any report of an overflow
  const std::string big = t.root() + "/big";
  // The widest size text, 16 characters, sets the column at 18.
  auto row = [](const std::string& size, const std::string& path, const std::string& shares) {
    return size + std::string(18 - size.size(), ' ') + std::string(kBold) + path +
           std::string(kReset) + "\n" + std::string(18, ' ') + " -> File types: " + shares + "\n";
  };
  const std::string image = shareText("100.00%", kCyan, "Disk Image");
  const std::string report = "Top 15 largest directories in '" + t.root() + "':\n" +
                             row("8589934592.00 GB", big, image) +
                             row("4294967296.00 GB", big + "/more", image) +
                             row("0 KB", t.root(), "No files");
  EXPECT_NE(r.Out.find(report), std::string::npos) << r.Out;
  // No size text of the report or the status line is negative.
  EXPECT_EQ(r.Out.find("\n-"), std::string::npos) << r.Out;
  EXPECT_EQ(r.Out.find("Size: -"), std::string::npos) << r.Out;
  const std::string db = home.read(".heftscan/db.json");
  EXPECT_NE(db.find("\"path\": \"" + big + "\",\n      \"size\": 9223372036854775807\n"),
            std::string::npos)
      << db;
  EXPECT_EQ(db.find("\"size\": -"), std::string::npos) << db;
}

}  // namespace
}  // namespace heftscan
