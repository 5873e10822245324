/*
 * Tests unnamed temporary files directly and then the replacer's fallback when /proc is out of
 * reach. The first test opens, names and drops such files in one folder and reads the folder along
 * the way. The second needs a mount namespace, so it forks: the child hides /proc and saves, its
 * exit status and a pipe tell the parent how far it got, and the parent checks the file or skips.
 */
#include "platform/temp_file.h"

#include <cerrno>
#include <cstring>
#include <gtest/gtest.h>
#include <set>
#include <cerrno>
#include <cstring>
#include <string>

#include <dirent.h>
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/history_file.h"
#include "support/dir_fd.h"
#include "support/dir_names.h"
#include "support/temp_tree.h"
#include "support/umask_guard.h"

namespace heftscan {
namespace {

using testing::DirFd;
using testing::namesIn;
using testing::TempTree;
using testing::UmaskGuard;

mode_t modeOf(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  return st.st_mode & 07777;
}

std::uint64_t ownPid() { return static_cast<std::uint64_t>(::getpid()); }

TEST(UnnamedTemp, NamedOnlyWhenAskedAndOnlyOnce) {
  TempTree t;
  UmaskGuard mask(027);
  const DirFd dir(t.root());
  Result<int> fd = openUnnamedTemp(dir.get(), t.root(), 0666);
  ASSERT_TRUE(fd.ok()) << fd.error().Text;
  ASSERT_EQ(::write(fd.value(), "whole", 5), 5);
  EXPECT_TRUE(namesIn(t.root()).empty());
  ASSERT_TRUE(nameUnnamedTemp(fd.value(), dir.get(), "a", t.path("a")).ok());
  // Linking never replaces an existing name, so the second attempt reports EEXIST and the file
  // keeps its one name.
  const Status taken = nameUnnamedTemp(fd.value(), dir.get(), "a", t.path("a"));
  ASSERT_FALSE(taken.ok());
  EXPECT_EQ(taken.error().Code, EEXIST);
  ::close(fd.value());
  EXPECT_EQ(namesIn(t.root()), std::set<std::string>{"a"});
  EXPECT_EQ(t.read("a"), "whole");
  // 0666 less the umask 027 leaves 0640.
  EXPECT_EQ(modeOf(t.path("a")), 0640u);

  // Closed unnamed, it is gone for good.
  Result<int> dropped = openUnnamedTemp(dir.get(), t.root(), 0666);
  ASSERT_TRUE(dropped.ok());
  ::close(dropped.value());
  EXPECT_EQ(namesIn(t.root()), std::set<std::string>{"a"});

  // A descriptor of -1 is refused with EBADF, while the text names the folder given as `dir`.
  const Result<int> notDir = openUnnamedTemp(-1, t.path("none"), 0666);
  ASSERT_FALSE(notDir.ok());
  EXPECT_EQ(notDir.error().Text, "open " + t.path("none") + ": " + std::strerror(EBADF));
}

// Without /proc, which names an unnamed file, the replacer falls back to a
// named temporary. /proc is hidden in a mount namespace of a child process.
TEST(FileReplacer, NamedTemporaryWhereProcIsMissing) {
  TempTree t;
  // With no umask in the way, the 0640 expected at the end must come from the old file's mode.
  UmaskGuard mask(0);
  t.write("db.json", "old");
  ASSERT_EQ(::chmod(t.path("db.json").c_str(), 0640), 0);
  enum Outcome { kReplaced, kNoNamespace, kBeginFailed, kNotNamed, kCommitFailed };
  // Which step of hiding /proc failed and its errno, for the skip's reason.
  int pipeFds[2];
  ASSERT_EQ(::pipe(pipeFds), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(pipeFds[0]);
    // Reports through the pipe and leaves by _exit, so the child neither runs the parent's
    // remaining tests nor removes its TempTree. errno is read before write can change it.
    auto fail = [&](int step) {
      const int why[2] = {step, errno};
      (void)!::write(pipeFds[1], why, sizeof why);
      ::_exit(kNoNamespace);
    };
    if (::unshare(CLONE_NEWNS) != 0) fail(0);
    // Mounts may be shared with the parent's namespace; without this step the tmpfs could cover
    // /proc there too.
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) fail(1);
    if (::mount("none", "/proc", "tmpfs", 0, nullptr) != 0) fail(2);
    Result<FileReplacer> r = FileReplacer::begin(t.path("db.json"));
    if (!r || !r.value().write("new")) ::_exit(kBeginFailed);
    const std::set<std::string> during = namesIn(t.root());
    // Two names are expected, db.json and the temporary. The temporary must sort first, and its
    // name must carry the child's own process id.
    if (during.size() != 2 || tempFileOwner(*during.begin(), "db.json") != ownPid())
      ::_exit(kNotNamed);
    // Another save's sweep meanwhile finds the temporary held, and leaves it.
    { Result<FileReplacer> other = FileReplacer::begin(t.path("db.json")); }
    if (namesIn(t.root()) != during) ::_exit(kNotNamed);
    ::_exit(r.value().commit() ? kReplaced : kCommitFailed);
  }
  ::close(pipeFds[1]);
  int why[2] = {-1, 0};
  // The parent's write end is closed by now, so a child that wrote nothing gives end of file here
  // instead of blocking.
  const bool told = ::read(pipeFds[0], why, sizeof why) == static_cast<ssize_t>(sizeof why);
  ::close(pipeFds[0]);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == kNoNamespace) {
    ASSERT_TRUE(told);
    const char* steps[] = {"a mount namespace of its own (unshare)", "making / private",
                           "a tmpfs over /proc"};
    const char* hint = why[1] == EPERM    ? " (needs root, or CAP_SYS_ADMIN)"
                       : why[0] == 1 && why[1] == EINVAL ? " (/ is no mount point here, as in a chroot)"
                                                         : "";
    GTEST_SKIP() << "cannot hide /proc: " << steps[why[0]] << ": " << std::strerror(why[1])
                 << hint;
  }
  EXPECT_EQ(WEXITSTATUS(status), kReplaced) << "0 replaced, 2 begin or write failed, 3 no named "
                                               "temporary while writing, 4 commit failed";
  EXPECT_EQ(t.read("db.json"), "new");
  EXPECT_EQ(modeOf(t.path("db.json")), 0640u);
  EXPECT_EQ(namesIn(t.root()), std::set<std::string>{"db.json"});
}

}  // namespace
}  // namespace heftscan
