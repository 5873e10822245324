/*
 * Runs the history file code against a real file system and checks what is left on disk. The tests
 * that work on files build their own TempTree, act through makeDirs, InputFile or the replace()
 * helper, and then compare contents, modes, error texts and the names in a folder. That listing
 * matters as much as the contents, since a leftover temporary shows only there. Two ownership
 * tests need root and are skipped for other users.
 */
#include "platform/history_file.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <gtest/gtest.h>
#include <optional>
#include <set>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/hints.h"
#include "platform/temp_file.h"
#include "support/dir_fd.h"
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
  const testing::DirFd held(dir);
  // Closing the only descriptor of a nameless file frees it, so the probe leaves nothing in `dir`
  // for a later listing to find.
  Result<int> fd = openUnnamedTemp(held.get(), dir, 0600);
  // Any error counts as a no, and the caller then expects a named temporary.
  if (!fd) return false;
  ::close(fd.value());
  return true;
}

// Follows links, so a link gives the mode of its target. The mask drops the file type: a regular
// file's 0100604 comes back as 0604.
mode_t modeOf(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  return st.st_mode & 07777;
}

// False for a missing path as well, since lstat fails there.
bool isLink(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

// Runs begin, write and commit and returns the first error met. On an early return after begin,
// `r` is destroyed uncommitted and takes its temporary with it.
Status replace(const std::string& path, std::string_view content) {
  Result<FileReplacer> r = FileReplacer::begin(path);
  if (!r) return r.error();
  if (Status s = r.value().write(content); !s) return s;
  return r.value().commit();
}

TEST(MakeDirs, CreatesMissingParentsWithTheMode) {
  TempTree t;
  // An empty umask lets the mode arrive unchanged; under 077, say, 0750 would come out as 0700.
  UmaskGuard mask(0);
  ASSERT_TRUE(makeDirs(t.path("a/b/c"), 0750).ok());
  for (const char* d : {"a", "a/b", "a/b/c"}) EXPECT_EQ(modeOf(t.path(d)), 0750u) << d;
  EXPECT_TRUE(makeDirs(t.path("a/b/c"), 0750).ok());
  EXPECT_TRUE(makeDirs(t.path("a/b/c/"), 0750).ok());
  EXPECT_TRUE(makeDirs(".", 0750).ok());

  t.write("file", "x");
  // A file in the way is an error at any depth, and the text names the file that blocks, not the
  // path asked for: "file/sub/deeper" still gives "mkdir .../file".
  for (const char* rel : {"file", "file/sub", "file/sub/deeper"}) {
    SCOPED_TRACE(rel);
    const Status s = makeDirs(t.path(rel), 0750);
    ASSERT_FALSE(s.ok());
    EXPECT_EQ(s.error().Code, ENOTDIR);
    EXPECT_EQ(s.error().Text, "mkdir " + t.path("file") + ": " + std::strerror(ENOTDIR));
  }
}

TEST(InputFile, ReadsInChunks) {
  TempTree t;
  t.write("f", "hello, world");
  Result<InputFile> f = InputFile::open(t.path("f"));
  ASSERT_TRUE(f.ok());
  std::string got;
  // Five does not divide the twelve bytes of the text, so full reads give 5, 5 and 2, and the last
  // piece has to be taken by its returned length. A read of 0 marks the end.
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
}

// What is there instead of a regular file, each kind made in `at`. The
// pipe gets a writer held open for the test, so that reading it would wait.
class NotRegularFiles {
 public:
  explicit NotRegularFiles(TempTree& t) {
    t.dir("folder.json");
    EXPECT_EQ(::mkfifo(t.path("fifo.json").c_str(), 0600), 0);
    // O_RDWR makes this one descriptor both ends, so the open needs no peer; a nonblocking open
    // for writing alone fails while there is no reader.
    pipeHeld_ = ::open(t.path("fifo.json").c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    EXPECT_GE(pipeHeld_, 0);
    EXPECT_EQ(::symlink("/dev/null", t.path("device.json").c_str()), 0);
    socket_ = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    const std::string at = t.path("socket.json");
    // The path has to fit sun_path together with its closing zero, hence the strict comparison.
    // Under a longer temporary folder the socket is left out of names() and the other kinds are
    // still tested.
    if (at.size() < sizeof addr.sun_path) {
      at.copy(addr.sun_path, at.size());
      EXPECT_EQ(::bind(socket_, reinterpret_cast<const sockaddr*>(&addr), sizeof addr), 0);
      names_.push_back("socket.json");
    }
  }
  // A copy would close the same two descriptors a second time.
  NotRegularFiles(const NotRegularFiles&) = delete;
  NotRegularFiles& operator=(const NotRegularFiles&) = delete;
  ~NotRegularFiles() {
    ::close(pipeHeld_);
    ::close(socket_);
  }
  const std::vector<std::string>& names() const { return names_; }
  // What the refusal names: a link's target for the device.
  static std::string shown(TempTree& t, const std::string& name) {
    return name == "device.json" ? "/dev/null" : t.path(name);
  }

 private:
  int pipeHeld_ = -1, socket_ = -1;
  std::vector<std::string> names_ = {"folder.json", "fifo.json", "device.json"};
};

TEST(InputFile, OnlyARegularFileIsOpened) {
  TempTree t;
  const NotRegularFiles others(t);
  // Taken once the special files exist, so the comparison at the end shows whether a refused open
  // added or removed a name.
  const std::set<std::string> before = namesIn(t.root());
  for (const std::string& name : others.names()) {
    SCOPED_TRACE(name);
    const Result<InputFile> f = InputFile::open(t.path(name));
    ASSERT_FALSE(f.ok());
    EXPECT_TRUE(f.error().Refused);
    EXPECT_EQ(f.error().Text, NotRegularFiles::shown(t, name) + " is not a regular file");
  }
  EXPECT_EQ(namesIn(t.root()), before);
}

TEST(FileReplacer, SwapsInATemporaryOnlyOnCommit) {
  TempTree t;
  UmaskGuard mask(0);
  t.write("db.json", "old");
  // An unlikely mode for a fresh file, so finding it again after the commit shows that it came
  // from the old one.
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
      // The temporary is first in the set because its leading dot sorts before the "d" of db.json.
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
  // 4294967295 is 2^32 - 1, the largest owner tried that is accepted; 4294967296 in the cases
  // below is one more and gives no owner.
  EXPECT_EQ(tempFileOwner(tempFileName("db.json", 4294967295u), "db.json"), 4294967295u);
  // The same base and pid give a new name each time, which the random part at the end provides.
  EXPECT_NE(tempFileName("db.json", 4242), name);
  const std::string head = ".db.json.tmp-";
  ASSERT_EQ(name.rfind(head, 0), 0u);
  const std::string tag = name.substr(head.size(), 8);
  // Swapping the first digit between 0 and 1 gives a tag that is sure to differ from this
  // machine's and is still valid hex.
  const std::string otherTag = (tag[0] == '0' ? "1" : "0") + tag.substr(1);
  // The dash counts towards its length of 17, so substr(0, 16) below leaves fifteen digits, one
  // too few, and an added "0" makes seventeen, one too many.
  const std::string random = "-0123456789abcdef";
  struct Case {
    std::string name;
    std::optional<std::uint64_t> owner;
    bool anyMachine = false;  // a temporary for db.json of some machine
  } cases[] = {
      {head + tag + "-17" + random, 17, true},
      {head + otherTag + "-17" + random, std::nullopt, true},  // another machine's
      {head + "0123456" + "-17" + random, std::nullopt},
      {head + "0123456g" + "-17" + random, std::nullopt},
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
    // The two answers part in one case: another machine's temporary does belong to db.json, but
    // its pid means nothing here and so it has no owner.
    EXPECT_EQ(isTempFileFor(c.name, "db.json"), c.anyMachine);
  }
}

// A child that has exited and been reaped: a process id no process has.
pid_t deadPid() {
  const pid_t pid = ::fork();
  // _exit skips the exit handlers and buffered output the child copied from the test program. The
  // pid is free only after waitpid, as a zombie still holds its number.
  if (pid == 0) ::_exit(0);
  int status = 0;
  ::waitpid(pid, &status, 0);
  return pid;
}

TEST(FileReplacer, RemovesTheTemporariesNoWriterHolds) {
  TempTree t;
  t.write("db.json", "old");
  const auto dead = static_cast<std::uint64_t>(deadPid());
  const std::string ofDead = tempFileName("db.json", dead);
  const std::string head = ".db.json.tmp-";
  // Only the first digit of the tag changes below, so the name stays well formed and keeps the
  // dead pid and the random part of `ofDead`.
  const std::string tag = ofDead.substr(head.size(), 8);
  // What a writer in another pid namespace or on another machine leaves.
  const std::string otherSpace = head + (tag[0] == '0' ? "1" : "0") + tag.substr(1) +
                                 ofDead.substr(head.size() + 8);
  struct Case {
    std::string name;
    // Whether the test holds a lock on the file during the replacement, as a live writer would.
    bool locked;
    bool removed;
  } cases[] = {
      {ofDead, false, true},
      {otherSpace, false, true},
      {tempFileName("db.json", ownPid()), false, true},
      // A writer holds its lock whatever the pid in the name says.
      {tempFileName("db.json", dead), true, false},
      {tempFileName("db.json", ownPid()), true, false},
      {otherSpace.substr(0, otherSpace.size() - 1) + (otherSpace.back() == '0' ? "1" : "0"), true,
       false},
      {tempFileName("other.json", dead), false, false},
      {ofDead + ".bak", false, false},
      {".db.json.tmp-0123456789abcdef", false, false},
      {"notes.txt", false, false},
  };
  std::vector<int> held;
  for (const Case& c : cases) {
    t.write(c.name, "left");
    if (!c.locked) continue;
    const int fd = ::open(t.path(c.name).c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    // A flock belongs to the open file description, so another open of the same file conflicts
    // with it even within one process. The test can therefore play the other writer without a
    // fork.
    ASSERT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
    held.push_back(fd);
  }
  // Not regular files: left alone, and never opened.
  const std::string asDir = tempFileName("db.json", dead), asLink = tempFileName("db.json", dead);
  // A plain open of a pipe for reading waits for a writer, and this one has none.
  const std::string asPipe = tempFileName("db.json", dead);
  t.dir(asDir);
  ASSERT_EQ(::symlink("db.json", t.path(asLink).c_str()), 0);
  ASSERT_EQ(::mkfifo(t.path(asPipe).c_str(), 0600), 0);

  const Status replaced = replace(t.path("db.json"), "new");
  // Closing drops the locks, so it has to wait until the replacement is over. It comes before the
  // ASSERT because that returns from the test on failure and would leave the descriptors open.
  for (int fd : held) ::close(fd);
  ASSERT_TRUE(replaced.ok()) << replaced.error().Text;
  std::set<std::string> want = {"db.json", asDir, asLink, asPipe};
  for (const Case& c : cases)
    if (!c.removed) want.insert(c.name);
  EXPECT_EQ(namesIn(t.root()), want);
  EXPECT_EQ(t.read("db.json"), "new");
}

TEST(FileReplacer, ManyPiecesArriveWholeAndInOrder) {
  // Past the step at which the disk is asked to start on what is written.
  TempTree t;
  t.write("db.json", "old");
  std::string content;
  // Running numbers make each place in the text recognisable, so a lost, repeated or swapped piece
  // shows. The extra 100 bytes leave a tail after three whole steps.
  for (int i = 0; content.size() < 3 * kWritebackStep + 100; ++i) content += std::to_string(i) + ",";
  Result<FileReplacer> r = FileReplacer::begin(t.path("db.json"));
  ASSERT_TRUE(r.ok());
  // substr cuts the last piece to what is left, and the loop ends before `at` could pass the size,
  // where it would throw.
  for (std::size_t at = 0; at < content.size(); at += 65536) {
    ASSERT_TRUE(r.value().write(std::string_view(content).substr(at, 65536)).ok());
  }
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
  // There is no old mode to carry over, so the umask counts: 0666 without the bits of 027 is 0640.
  EXPECT_EQ(modeOf(t.path("db.json")), 0640u);

  const Status noDir = replace(t.path("missing/db.json"), "x");
  ASSERT_FALSE(noDir.ok());
  EXPECT_EQ(noDir.error().Code, ENOENT);
  // The folder is what cannot be opened, so the text names it and not the file. Missing folders
  // are not created on the way.
  EXPECT_EQ(noDir.error().Text, "open " + t.path("missing") + ": " + std::strerror(ENOENT));
}

TEST(FileReplacer, ReplacesWhatALinkPointsTo) {
  TempTree t;
  UmaskGuard mask(0);
  t.write("real/db.json", "old");
  ASSERT_EQ(::chmod(t.path("real/db.json").c_str(), 0600), 0);
  t.dir("home/.heftscan");
  t.dir("links");
  // A relative link to a link to the real file.
  ASSERT_EQ(::symlink("../../links/hop", t.path("home/.heftscan/db.json").c_str()), 0);
  // This hop is absolute while the first is relative and counts from home/.heftscan, whose "../.."
  // is the root of the tree. Both ways of resolving a target are thus taken.
  ASSERT_EQ(::symlink(t.path("real/db.json").c_str(), t.path("links/hop").c_str()), 0);

  ASSERT_TRUE(replace(t.path("home/.heftscan/db.json"), "new").ok());
  EXPECT_TRUE(isLink(t.path("home/.heftscan/db.json")));
  EXPECT_TRUE(isLink(t.path("links/hop")));
  EXPECT_EQ(t.read("real/db.json"), "new");
  EXPECT_EQ(modeOf(t.path("real/db.json")), 0600u);
  // A leftover could lie beside the target or beside the link, so both folders are listed.
  EXPECT_EQ(namesIn(t.path("real")), std::set<std::string>{"db.json"});
  EXPECT_EQ(namesIn(t.path("home/.heftscan")), std::set<std::string>{"db.json"});

  // A dangling link names the file to create.
  ASSERT_EQ(::symlink("later.json", t.path("dangling").c_str()), 0);
  ASSERT_TRUE(replace(t.path("dangling"), "made").ok());
  EXPECT_TRUE(isLink(t.path("dangling")));
  EXPECT_EQ(t.read("later.json"), "made");

  // Two links that point at each other have no end, so resolving must give up. The error names the
  // path asked for, not the hop reached.
  ASSERT_EQ(::symlink("loop2", t.path("loop1").c_str()), 0);
  ASSERT_EQ(::symlink("loop1", t.path("loop2").c_str()), 0);
  const Status loop = replace(t.path("loop1"), "x");
  ASSERT_FALSE(loop.ok());
  EXPECT_EQ(loop.error().Text, "open " + t.path("loop1") + ": " + std::strerror(ELOOP));
}

TEST(FileReplacer, OnlyARegularFileIsReplaced) {
  TempTree t;
  const NotRegularFiles others(t);
  const std::set<std::string> before = namesIn(t.root());
  for (const std::string& name : others.names()) {
    SCOPED_TRACE(name);
    const Status s = replace(t.path(name), "data");
    ASSERT_FALSE(s.ok());
    EXPECT_TRUE(s.error().Refused);
    EXPECT_EQ(s.error().Text, NotRegularFiles::shown(t, name) + " is not a regular file");
  }
  EXPECT_EQ(namesIn(t.root()), before);
  // The listing compares names only and would miss a link replaced by a regular file of the same
  // name.
  EXPECT_TRUE(isLink(t.path("device.json")));
}

// Unlike modeOf this does not follow links, so a link gives its own owner.
uid_t ownerOf(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
  return st.st_uid;
}

// Run as root, which follows a link only when it, its folder and its target
// belong to the owner of the history's folder; as any other user, to that
// user. Another user is uid 65534 here.
TEST(HistoryFiles, ALinkIsFollowedOnlyWhenAllOfItIsTheUsers) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to give files to another user";
  // chown takes any number, so no account with this uid has to exist.
  constexpr uid_t kOther = 65534;
  struct Case {
    const char* name;
    // `target` is also given to the folder "real", so with the file missing it is the owner of the
    // place where the file would be made.
    uid_t folder, link, target;   // owners; the target is "real/db.json"
    bool missingTarget = false;  // the link leads to a file still to be made
    const char* why = nullptr;    // the refusal, `@` for the link, `%` for the target
  } cases[] = {
      {"root's own", 0, 0, 0},
      {"another user's own, as root", kOther, kOther, kOther},
      {"to root's file from another user's folder", kOther, kOther, 0, false,
       "the link @ leads to %, which belongs to uid 0, not uid 65534"},
      {"planted in root's folder", 0, kOther, 0, false,
       "the link @ belongs to uid 65534, not uid 0"},
      {"root's link in another user's folder", kOther, 0, kOther, false,
       "the link @ belongs to uid 0, not uid 65534"},
      {"to a file to be made in root's folder", kOther, kOther, 0, true,
       "the link @ leads to %, in a folder of uid 0, not uid 65534"},
      {"to a file to be made in the user's folder", kOther, kOther, kOther, true},
  };
  // The owner of .heftscan sets the measure. Folder 65534, link 65534 and target 0 fail on the
  // target, while folder 0, link 65534 and target 0 fail on the link, though root could reach the
  // file in both.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempTree t;
    t.dir("home/.heftscan");
    t.write("real/db.json", "old");
    if (c.missingTarget) {
      // Writing the file first also made the folder "real", which stays behind empty.
      ASSERT_EQ(::unlink(t.path("real/db.json").c_str()), 0);
    }
    const std::string db = t.path("home/.heftscan/db.json");
    ASSERT_EQ(::symlink("../../real/db.json", db.c_str()), 0);
    ASSERT_EQ(::chown(t.path("home/.heftscan").c_str(), c.folder, c.folder), 0);
    // lchown changes the link itself, where chown would follow it to the target.
    ASSERT_EQ(::lchown(db.c_str(), c.link, c.link), 0);
    ASSERT_EQ(::chown(t.path("real").c_str(), c.target, c.target), 0);
    if (!c.missingTarget) {
      ASSERT_EQ(::chown(t.path("real/db.json").c_str(), c.target, c.target), 0);
    }
    // A refusal spells the target as the link's folder joined with the link's text, ".." included,
    // so the expected path is not simplified.
    const std::string target = t.path("home/.heftscan/../../real/db.json");

    // Reading comes first, since saving may create the target and would then hide that there was
    // nothing to open.
    const Result<InputFile> in = InputFile::open(db);
    const Status saved = replace(db, "new");
    EXPECT_TRUE(isLink(db));
    EXPECT_EQ(namesIn(t.path("home/.heftscan")), std::set<std::string>{"db.json"});
    if (!c.why) {
      // With nothing at the end of the link, reading fails while saving makes the file.
      EXPECT_EQ(in.ok(), !c.missingTarget);
      ASSERT_TRUE(saved.ok()) << saved.error().Text;
      EXPECT_EQ(t.read("real/db.json"), "new");
      continue;
    }
    std::string why = c.why;
    why.replace(why.find('@'), 1, db);
    // Each refusal has an "@", but only those about the target have a "%", so only this one is
    // looked for first.
    if (const std::size_t at = why.find('%'); at != std::string::npos) why.replace(at, 1, target);
    // Reading and saving must refuse with the same text. Null stands for a call that went through,
    // and the ASSERT stops there before the pointer is used.
    for (const Error* e : {in.ok() ? nullptr : &in.error(), saved.ok() ? nullptr : &saved.error()}) {
      ASSERT_NE(e, nullptr);
      EXPECT_TRUE(e->Refused);
      EXPECT_EQ(e->Text, why);
    }
    EXPECT_EQ(namesIn(t.path("real")), c.missingTarget ? std::set<std::string>{}
                                                       : std::set<std::string>{"db.json"});
    if (!c.missingTarget) {
      EXPECT_EQ(t.read("real/db.json"), "old");
      EXPECT_EQ(ownerOf(t.path("real/db.json")), c.target);
    }
  }
}

TEST(HistoryFiles, TheFolderIsNeverALink) {
  TempTree t;
  t.write("elsewhere/db.json", "old");
  t.dir("home");
  // Everything here has one owner and db.json is a plain file, so only the rule about the folder
  // itself can cause the refusal.
  ASSERT_EQ(::symlink("../elsewhere", t.path("home/.heftscan").c_str()), 0);
  const std::string db = t.path("home/.heftscan/db.json");
  const std::string why = "the folder " + t.path("home/.heftscan") + " is a symbolic link";
  const Result<InputFile> in = InputFile::open(db);
  ASSERT_FALSE(in.ok());
  EXPECT_TRUE(in.error().Refused);
  EXPECT_EQ(in.error().Text, why);
  const Status saved = replace(db, "new");
  ASSERT_FALSE(saved.ok());
  EXPECT_TRUE(saved.error().Refused);
  EXPECT_EQ(saved.error().Text, why);
  EXPECT_EQ(t.read("elsewhere/db.json"), "old");
  EXPECT_EQ(namesIn(t.path("elsewhere")), std::set<std::string>{"db.json"});
}

TEST(HistoryFiles, EveryLinkOnTheWayIsChecked) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to give files to another user";
  constexpr uid_t kOther = 65534;
  TempTree t;
  t.dir("home/.heftscan");
  t.dir("links");
  t.write("real/db.json", "old");
  const std::string db = t.path("home/.heftscan/db.json");
  ASSERT_EQ(::symlink("../../links/hop", db.c_str()), 0);
  ASSERT_EQ(::symlink(t.path("real/db.json").c_str(), t.path("links/hop").c_str()), 0);
  // Only the folder of the second hop changes hands; the links, .heftscan and the target stay
  // root's. Checking just the first link and the final file would let this pass.
  ASSERT_EQ(::chown(t.path("links").c_str(), kOther, kOther), 0);
  const Status saved = replace(db, "new");
  ASSERT_FALSE(saved.ok());
  EXPECT_TRUE(saved.error().Refused);
  // The hop is named as it was reached, by the first link's folder joined with that link's text.
  EXPECT_EQ(saved.error().Text, "the link " + t.path("home/.heftscan/../../links/hop") +
                                    " is in a folder of uid 65534, not uid 0");
  EXPECT_EQ(t.read("real/db.json"), "old");
}

}  // namespace
}  // namespace heftscan
