/*
 * Runs makeDirs, InputFile, FileReplacer and the temporary names against real files, links, pipes
 * and child processes. Most replacements go through replace(), which takes a FileReplacer from
 * begin() through write() to commit() and hands back the first error. What a folder holds
 * afterwards is checked as well as the content, because a stray temporary shows only there. The
 * tests that compare permission bits fix the umask first, as the modes of new files depend on it.
 */
#include "platform/files.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <gtest/gtest.h>
#include <optional>
#include <set>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/hints.h"
#include "platform/temp_file.h"
#include "support/dir_names.h"
#include "support/temp_tree.h"
#include "support/umask_guard.h"

namespace heftscan {
namespace {

using testing::namesIn;
using testing::TempTree;
using testing::UmaskGuard;

std::uint64_t ownPid() { return static_cast<std::uint64_t>(::getpid()); }

// Whether the replacer can keep a new file nameless in `dir` until commit.
bool unnamedFilesIn(const std::string& dir) {
  // The same call begin() tries first, so the answer tells which kind of temporary to expect in
  // this folder. The probe has no name and is gone once its descriptor is closed.
  Result<int> fd = openUnnamedTemp(dir, 0600);
  if (!fd) return false;
  ::close(fd.value());
  return true;
}

mode_t modeOf(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  return st.st_mode & 07777;
}

// lstat looks at the entry itself, where stat would follow it and never report a link. A missing
// path gives false.
bool isLink(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

// When write() or commit() fails, the destructor of `r` closes the descriptor and removes a named
// temporary, so an early return needs no cleanup here.
Status replace(const std::string& path, std::string_view content) {
  Result<FileReplacer> r = FileReplacer::begin(path);
  if (!r) return r.error();
  if (Status s = r.value().write(content); !s) return s;
  return r.value().commit();
}

TEST(MakeDirs, CreatesMissingParentsWithTheMode) {
  TempTree t;
  // mkdir takes the umask off the mode it is given, so the mask is cleared for 0750 to arrive
  // unchanged on all three levels.
  UmaskGuard mask(0);
  ASSERT_TRUE(makeDirs(t.path("a/b/c"), 0750).ok());
  for (const char* d : {"a", "a/b", "a/b/c"}) EXPECT_EQ(modeOf(t.path(d)), 0750u) << d;
  // An existing directory is success however it is spelled: stat finds it and makeDirs returns
  // before any mkdir.
  EXPECT_TRUE(makeDirs(t.path("a/b/c"), 0750).ok());
  EXPECT_TRUE(makeDirs(t.path("a/b/c/"), 0750).ok());
  EXPECT_TRUE(makeDirs(".", 0750).ok());

  t.write("file", "x");
  // For the two deeper paths stat fails, so makeDirs climbs to "file", finds that it is no
  // directory and passes that error back up. All three therefore name the element in the way, not
  // the path asked for.
  for (const char* rel : {"file", "file/sub", "file/sub/deeper"}) {
    SCOPED_TRACE(rel);
    const Status s = makeDirs(t.path(rel), 0750);
    ASSERT_FALSE(s.ok());
    EXPECT_EQ(s.error().Code, ENOTDIR);
    EXPECT_EQ(s.error().Text, "mkdir " + t.path("file") + ": " + std::strerror(ENOTDIR));
  }
}

TEST(InputFile, ReadsInChunksAndNeverWaits) {
  TempTree t;
  t.write("f", "hello, world");
  Result<InputFile> f = InputFile::open(t.path("f"));
  ASSERT_TRUE(f.ok());
  std::string got;
  // Five bytes at a time split the 12 characters into reads of 5, 5 and 2; a fourth read returns 0
  // and ends the loop.
  char buf[5];
  for (;;) {
    Result<std::size_t> n = f.value().read(buf, sizeof buf);
    ASSERT_TRUE(n.ok());
    if (n.value() == 0) break;
    got.append(buf, n.value());
  }
  EXPECT_EQ(got, "hello, world");

  const Result<InputFile> missing = InputFile::open(t.path("none"));
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().Text, "open " + t.path("none") + ": " + std::strerror(ENOENT));

  // A directory can be opened for reading, so the error comes only from read(), which names the
  // path kept since open().
  Result<InputFile> dir = InputFile::open(t.root());
  ASSERT_TRUE(dir.ok());
  const Result<std::size_t> dirRead = dir.value().read(buf, sizeof buf);
  ASSERT_FALSE(dirRead.ok());
  EXPECT_EQ(dirRead.error().Text, "read " + t.root() + ": " + std::strerror(EISDIR));

  // A pipe nobody writes to reads as empty instead of blocking the open.
  ASSERT_EQ(::mkfifo(t.path("fifo").c_str(), 0600), 0);
  Result<InputFile> fifo = InputFile::open(t.path("fifo"));
  ASSERT_TRUE(fifo.ok());
  const Result<std::size_t> fifoRead = fifo.value().read(buf, sizeof buf);
  ASSERT_TRUE(fifoRead.ok());
  EXPECT_EQ(fifoRead.value(), 0u);
}

TEST(FileReplacer, SwapsInATemporaryOnlyOnCommit) {
  TempTree t;
  UmaskGuard mask(0);
  t.write("db.json", "old");
  // 0604 differs from the 0666 a new file would get under this umask, so finding it after the
  // commit shows that the bits were copied from the old file.
  ASSERT_EQ(::chmod(t.path("db.json").c_str(), 0604), 0);
  const bool unnamed = unnamedFilesIn(t.root());
  {
    Result<FileReplacer> r = FileReplacer::begin(t.path("db.json"));
    ASSERT_TRUE(r.ok());
    EXPECT_FALSE(r.value().inPlace());
    ASSERT_TRUE(r.value().write("new").ok());
    // Where the system allows, the new file has no name until it is whole.
    const std::set<std::string> during = namesIn(t.root());
    if (unnamed) {
      EXPECT_EQ(during, std::set<std::string>{"db.json"});
    } else {
      ASSERT_EQ(during.size(), 2u);
      // The set is sorted and "." comes before "d", so the first name is the temporary.
      EXPECT_EQ(tempFileOwner(*during.begin(), "db.json"), ownPid());
    }
    EXPECT_EQ(t.read("db.json"), "old");
    // Dropped without commit: the temporary goes, the old file stays.
  }
  EXPECT_EQ(namesIn(t.root()), std::set<std::string>{"db.json"});
  EXPECT_EQ(t.read("db.json"), "old");

  ASSERT_TRUE(replace(t.path("db.json"), "new").ok());
  EXPECT_EQ(t.read("db.json"), "new");
  EXPECT_EQ(modeOf(t.path("db.json")), 0604u);
  EXPECT_EQ(namesIn(t.root()), std::set<std::string>{"db.json"});
}

TEST(TempFileName, CarriesItsOwnerForThisMachineOnly) {
  const std::string name = tempFileName("db.json", 4242);
  EXPECT_EQ(tempFileOwner(name, "db.json"), 4242u);
  // The largest process id accepted; the table below refuses 4294967296, one more.
  EXPECT_EQ(tempFileOwner(tempFileName("db.json", 4294967295u), "db.json"), 4294967295u);
  // The same arguments give another name each time because of the random digits, which is what
  // lets freshTemp try again when a name is taken.
  EXPECT_NE(tempFileName("db.json", 4242), name);
  const std::string head = ".db.json.tmp-";
  ASSERT_EQ(name.rfind(head, 0), 0u);
  // The tag depends on the machine, so it is cut out of a generated name: the 8 digits after the
  // head. Changing its first digit gives a tag that is sure to differ.
  const std::string tag = name.substr(head.size(), 8);
  const std::string otherTag = (tag[0] == '0' ? "1" : "0") + tag.substr(1);
  const std::string random = "-0123456789abcdef";
  // Only the first name has an owner. The others each break one rule: a foreign tag, another base,
  // no leading dot, 17 or 15 random digits, capitals, a leading zero in the id, no id, an id past
  // 32 bits, no dash after the tag, or no tag and id at all.
  struct Case {
    std::string name;
    std::optional<std::uint64_t> owner;
  } cases[] = {
      {head + tag + "-17" + random, 17},
      {head + otherTag + "-17" + random, std::nullopt},  // another machine's
      {".other.json.tmp-" + tag + "-17" + random, std::nullopt},
      {"db.json.tmp-" + tag + "-17" + random, std::nullopt},
      {head + tag + "-17" + random + "0", std::nullopt},
      {head + tag + "-17" + random.substr(0, 16), std::nullopt},
      {head + tag + "-17-0123456789ABCDEF", std::nullopt},
      {head + tag + "-017" + random, std::nullopt},
      {head + tag + "-" + random, std::nullopt},
      {head + tag + "-4294967296" + random, std::nullopt},
      {head + tag + "17" + random, std::nullopt},
      {".db.json.tmp-0123456789abcdef", std::nullopt},  // carries no owner
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(tempFileOwner(c.name, "db.json"), c.owner);
  }
}

// A child that has exited and been reaped: a process id no process has.
pid_t deadPid() {
  const pid_t pid = ::fork();
  if (pid == 0) ::_exit(0);
  // Until it is waited for, an exited child keeps its id and kill(pid, 0) still finds it, so
  // without the wait it would count as living.
  int status = 0;
  ::waitpid(pid, &status, 0);
  return pid;
}

TEST(FileReplacer, RemovesOnlyWhatDeadProcessesLeft) {
  TempTree t;
  t.write("db.json", "old");
  // A sleeping child stands for another run still at work. Its id is not this process's own, so
  // only the kill(pid, 0) check can spare its file.
  const pid_t live = ::fork();
  ASSERT_GE(live, 0);
  if (live == 0) {
    ::pause();
    ::_exit(0);
  }
  const auto dead = static_cast<std::uint64_t>(deadPid());
  const std::string ofDead = tempFileName("db.json", dead);
  const std::string head = ".db.json.tmp-";
  const std::string tag = ofDead.substr(head.size(), 8);
  // The same name but for one digit of the tag. The id is dead here, but that says nothing about a
  // process on another machine, so the file must stay.
  const std::string otherMachine = head + (tag[0] == '0' ? "1" : "0") + tag.substr(1) +
                                   ofDead.substr(head.size() + 8);
  struct Case {
    std::string name;
    bool removed;
  } cases[] = {
      {ofDead, true},
      {tempFileName("db.json", dead), true},
      {tempFileName("db.json", ownPid()), false},  // this process may be writing it
      {tempFileName("db.json", static_cast<std::uint64_t>(live)), false},
      {otherMachine, false},
      {tempFileName("other.json", dead), false},
      {ofDead + ".bak", false},
      {".db.json.tmp-0123456789abcdef", false},
      {"notes.txt", false},
  };
  for (const Case& c : cases) t.write(c.name, "left");
  t.dir(tempFileName("db.json", dead));
  // The link leads to a regular file, so a check that followed links would take it for a leftover
  // and remove it.
  ASSERT_EQ(::symlink("db.json", t.path(tempFileName("db.json", dead)).c_str()), 0);

  // The result is checked only after the child has been killed and reaped: a failing ASSERT
  // returns at once and would leave it paused.
  const Status replaced = replace(t.path("db.json"), "new");
  ::kill(live, SIGKILL);
  ::waitpid(live, nullptr, 0);
  ASSERT_TRUE(replaced.ok()) << replaced.error().Text;
  // Seven of the cases stay, which makes eight names with db.json and ten with the directory and
  // the link.
  std::set<std::string> want = {"db.json"};
  for (const Case& c : cases)
    if (!c.removed) want.insert(c.name);
  std::set<std::string> got = namesIn(t.root());
  // The directory and the link of a dead owner's name stay too.
  EXPECT_EQ(got.size(), want.size() + 2);
  for (const std::string& n : want) EXPECT_EQ(got.count(n), 1u) << n;
  for (const Case& c : cases) {
    if (c.removed) {
      EXPECT_EQ(got.count(c.name), 0u) << c.name;
    }
  }
  EXPECT_EQ(t.read("db.json"), "new");
}

TEST(FileReplacer, ManyPiecesArriveWholeAndInOrder) {
  // Past the step at which the disk is asked to start on what is written.
  TempTree t;
  t.write("db.json", "old");
  std::string content;
  // Running numbers reveal a piece that is lost, repeated or out of place.
  for (int i = 0; content.size() < 3 * kWritebackStep + 100; ++i) content += std::to_string(i) + ",";
  Result<FileReplacer> r = FileReplacer::begin(t.path("db.json"));
  ASSERT_TRUE(r.ok());
  for (std::size_t at = 0; at < content.size(); at += 65536) {
    ASSERT_TRUE(r.value().write(std::string_view(content).substr(at, 65536)).ok());
  }
  // Write-back touches only the temporary; the target keeps its old content until the rename.
  EXPECT_EQ(t.read("db.json"), "old");
  ASSERT_TRUE(r.value().commit().ok());
  EXPECT_EQ(t.read("db.json"), content);
  EXPECT_EQ(namesIn(t.root()), std::set<std::string>{"db.json"});
}

TEST(FileReplacer, NewFileGetsTheUmask) {
  TempTree t;
  UmaskGuard mask(027);
  ASSERT_TRUE(replace(t.path("db.json"), "{}\n").ok());
  EXPECT_EQ(t.read("db.json"), "{}\n");
  // 0666 without the bits of 027 is 0640. There is no old file to copy a mode from, so no fchmod
  // follows.
  EXPECT_EQ(modeOf(t.path("db.json")), 0640u);

  // The replacer does not create folders. The named temporary is the last thing tried, so the
  // error carries its path, and only the part before the tag can be compared.
  const Status noDir = replace(t.path("missing/db.json"), "x");
  ASSERT_FALSE(noDir.ok());
  EXPECT_EQ(noDir.error().Code, ENOENT);
  EXPECT_EQ(noDir.error().Text.rfind("open " + t.path("missing/.db.json.tmp-"), 0), 0u)
      << noDir.error().Text;
}

TEST(FileReplacer, ReplacesWhatALinkPointsTo) {
  TempTree t;
  UmaskGuard mask(0);
  t.write("real/db.json", "old");
  ASSERT_EQ(::chmod(t.path("real/db.json").c_str(), 0600), 0);
  // The relative link counts from its own folder: from home/.heftscan, "../../links/hop" climbs to
  // the root of the tree and down to links/hop.
  t.dir("home/.heftscan");
  t.dir("links");
  // A relative link to a link to the real file.
  ASSERT_EQ(::symlink("../../links/hop", t.path("home/.heftscan/db.json").c_str()), 0);
  ASSERT_EQ(::symlink(t.path("real/db.json").c_str(), t.path("links/hop").c_str()), 0);

  ASSERT_TRUE(replace(t.path("home/.heftscan/db.json"), "new").ok());
  EXPECT_TRUE(isLink(t.path("home/.heftscan/db.json")));
  EXPECT_TRUE(isLink(t.path("links/hop")));
  EXPECT_EQ(t.read("real/db.json"), "new");
  EXPECT_EQ(modeOf(t.path("real/db.json")), 0600u);
  // The temporary is made beside the resolved file, not beside the link, so neither folder may
  // show one.
  EXPECT_EQ(namesIn(t.path("real")), std::set<std::string>{"db.json"});
  EXPECT_EQ(namesIn(t.path("home/.heftscan")), std::set<std::string>{"db.json"});

  // A dangling link names the file to create.
  ASSERT_EQ(::symlink("later.json", t.path("dangling").c_str()), 0);
  ASSERT_TRUE(replace(t.path("dangling"), "made").ok());
  EXPECT_TRUE(isLink(t.path("dangling")));
  EXPECT_EQ(t.read("later.json"), "made");

  ASSERT_EQ(::symlink("loop2", t.path("loop1").c_str()), 0);
  ASSERT_EQ(::symlink("loop1", t.path("loop2").c_str()), 0);
  // The two links point at each other, so resolveTarget stops at its hop limit. The error names
  // the path asked for, not the link it stopped at.
  const Status loop = replace(t.path("loop1"), "x");
  ASSERT_FALSE(loop.ok());
  EXPECT_EQ(loop.error().Text, "open " + t.path("loop1") + ": " + std::strerror(ELOOP));
}

TEST(FileReplacer, WritesDevicesAndPipesInPlace) {
  TempTree t;
  ASSERT_EQ(::symlink("/dev/null", t.path("null.json").c_str()), 0);
  {
    Result<FileReplacer> r = FileReplacer::begin(t.path("null.json"));
    ASSERT_TRUE(r.ok());
    EXPECT_TRUE(r.value().inPlace());
    EXPECT_TRUE(r.value().write("data").ok());
    EXPECT_TRUE(r.value().commit().ok());
  }
  EXPECT_TRUE(isLink(t.path("null.json")));

  ASSERT_EQ(::symlink("/dev/full", t.path("full.json").c_str()), 0);
  // /dev/full can be opened but refuses every write with ENOSPC, so the error comes from write()
  // and names the device the link leads to.
  const Status full = replace(t.path("full.json"), "data");
  ASSERT_FALSE(full.ok());
  EXPECT_EQ(full.error().Code, ENOSPC);
  EXPECT_EQ(full.error().Text, "write /dev/full: " + std::string(std::strerror(ENOSPC)));
  EXPECT_TRUE(isLink(t.path("full.json")));

  // With no reader, opening a pipe would wait for one: it fails instead.
  ASSERT_EQ(::mkfifo(t.path("fifo").c_str(), 0600), 0);
  const Status unread = replace(t.path("fifo"), "data");
  ASSERT_FALSE(unread.ok());
  EXPECT_EQ(unread.error().Text, "open " + t.path("fifo") + ": No such device or address");

  // Non-blocking, as there is no writer yet and a plain open would wait for one. Keeping it open
  // lets the bytes stay in the pipe after the replacer has closed its end.
  const int reader = ::open(t.path("fifo").c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  EXPECT_TRUE(replace(t.path("fifo"), "through the pipe").ok());
  char buf[64];
  const ssize_t n = ::read(reader, buf, sizeof buf);
  ::close(reader);
  // A failed read returns -1, which would become a huge length; clamped to 0 it gives an empty
  // string and an ordinary mismatch.
  EXPECT_EQ(std::string(buf, static_cast<std::size_t>(std::max<ssize_t>(n, 0))),
            "through the pipe");

  EXPECT_EQ(namesIn(t.root()), (std::set<std::string>{"fifo", "full.json", "null.json"}));
}

}  // namespace
}  // namespace heftscan
