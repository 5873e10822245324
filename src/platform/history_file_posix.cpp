#include "platform/history_file.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <ctime>
#include <optional>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/path.h"
#include "platform/error_text.h"
#include "platform/hints.h"
#include "platform/posix.h"
#include "platform/temp_file.h"

namespace heftscan {

namespace {

constexpr int kMaxLinkHops = 40;
// Where the file system has no locks, a temporary this long untouched has
// no writer left.
constexpr time_t kAbandonedAfter = 24 * 60 * 60;

int fdOf(std::intptr_t h) { return static_cast<int>(h); }

// A descriptor closed when it goes.
class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  Fd(Fd&& o) noexcept : fd_(o.release()) {}
  Fd& operator=(Fd&& o) noexcept {
    std::swap(fd_, o.fd_);
    return *this;
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }
  int release() { return std::exchange(fd_, -1); }

 private:
  int fd_ = -1;
};

Error refused(std::string why) {
  Error e;
  e.Text = std::move(why);
  e.Refused = true;
  return e;
}

std::string uidText(uid_t u) { return "uid " + std::to_string(u); }

Result<std::string> readLinkAt(int dir, const std::string& name, const std::string& shown) {
  for (std::string buf(256, '\0');; buf.resize(buf.size() * 2)) {
    const ssize_t n = ::readlinkat(dir, name.c_str(), buf.data(), buf.size());
    if (n < 0) return systemError("readlink " + shown, errno);
    if (static_cast<std::size_t>(n) < buf.size()) return buf.substr(0, static_cast<std::size_t>(n));
  }
}

// The history file's place: the folder that holds it, open, and its name
// there. Links at the file's place have been followed, each checked.
struct Place {
  Fd Dir;
  std::string DirPath;  // for texts and for the temporary's name
  std::string Name;
  std::string Shown;     // the file's path, for texts
  std::string FirstLink; // the history's own path when it is a link
  uid_t User = 0;        // whose file it must be when reached through a link
  bool Exists = false;
  mode_t Mode = 0;
  dev_t Dev = 0;  // the file's, when it Exists
  ino_t Ino = 0;
};

Result<uid_t> ownerOf(int fd, const std::string& shown) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return systemError("stat " + shown, errno);
  return st.st_uid;
}

// The place of `path`, or why it may not be used. Nothing is re-resolved
// by its path afterwards: the caller opens, creates and renames below Dir.
Result<Place> placeOf(const std::string& path) {
  Place p;
  p.DirPath = parentDir(path);
  p.Name = std::string(lastElement(path));
  p.Shown = path;
  p.Dir = Fd(::open(p.DirPath.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (p.Dir.get() < 0) {
    const int err = errno;
    struct stat st {};
    if (::lstat(p.DirPath.c_str(), &st) == 0 && S_ISLNK(st.st_mode))
      return refused("the folder " + p.DirPath + " is a symbolic link");
    return systemError("open " + p.DirPath, err);
  }
  Result<uid_t> dirOwner = ownerOf(p.Dir.get(), p.DirPath);
  if (!dirOwner) return dirOwner.error();
  const uid_t self = ::geteuid();
  p.User = self == 0 ? dirOwner.value() : self;

  for (int hops = 0;; ++hops) {
    struct stat st {};
    if (::fstatat(p.Dir.get(), p.Name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno != ENOENT) return systemError("stat " + p.Shown, errno);
      // A link to a file to be made: only into a folder of the user's.
      if (!p.FirstLink.empty() && dirOwner.value() != p.User)
        return refused("the link " + p.FirstLink + " leads to " + p.Shown + ", in a folder of " +
                       uidText(dirOwner.value()) + ", not " + uidText(p.User));
      return p;
    }
    if (!S_ISLNK(st.st_mode)) {
      if (!S_ISREG(st.st_mode)) return refused(p.Shown + " is not a regular file");
      if (!p.FirstLink.empty() && st.st_uid != p.User)
        return refused("the link " + p.FirstLink + " leads to " + p.Shown + ", which belongs to " +
                       uidText(st.st_uid) + ", not " + uidText(p.User));
      p.Exists = true;
      p.Mode = st.st_mode;
      p.Dev = st.st_dev;
      p.Ino = st.st_ino;
      return p;
    }
    if (hops == kMaxLinkHops) return systemError("open " + path, ELOOP);
    if (st.st_uid != p.User)
      return refused("the link " + p.Shown + " belongs to " + uidText(st.st_uid) + ", not " +
                     uidText(p.User));
    if (dirOwner.value() != p.User)
      return refused("the link " + p.Shown + " is in a folder of " + uidText(dirOwner.value()) +
                     ", not " + uidText(p.User));
    Result<std::string> link = readLinkAt(p.Dir.get(), p.Name, p.Shown);
    if (!link) return link.error();
    const std::string& to = link.value();
    if (p.FirstLink.empty()) p.FirstLink = p.Shown;
    const std::string toDir = parentDir(to);
    std::string dirPath = isAbsolute(to) ? toDir : joinPath(p.DirPath, toDir);
    Fd dir(::openat(p.Dir.get(), toDir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.get() < 0) return systemError("open " + dirPath, errno);
    dirOwner = ownerOf(dir.get(), dirPath);
    if (!dirOwner) return dirOwner.error();
    p.Dir = std::move(dir);
    p.DirPath = std::move(dirPath);
    p.Name = std::string(lastElement(to));
    p.Shown = joinPath(p.DirPath, p.Name);
  }
}

// Whether the temporary `name` in `dir` is one nobody writes: its writer's
// lock can be had at once, or, where the file system has no locks, it has
// been untouched for a day. Opening a temporary never waits, and only a
// regular file is opened at all.
bool isAbandoned(int dir, const char* name) {
  struct stat st {};
  if (::fstatat(dir, name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) return false;
  const bool stale = st.st_mtime < std::time(nullptr) - kAbandonedAfter;
  Fd fd(::openat(dir, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (fd.get() < 0) return stale;
  struct stat held {};
  if (::fstat(fd.get(), &held) != 0 || held.st_ino != st.st_ino || held.st_dev != st.st_dev)
    return false;
  if (::flock(fd.get(), LOCK_EX | LOCK_NB) == 0) return true;
  return errno != EWOULDBLOCK && stale;
}

// Removes the regular files in `dir` that are temporaries for `base` which
// no writer holds. Best effort: a failure leaves them.
void removeAbandonedTemps(int dir, std::string_view base) {
  const int listed = ::openat(dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (listed < 0) return;
  DIR* d = ::fdopendir(listed);
  if (!d) {
    ::close(listed);
    return;
  }
  // Removing the entry just read does not disturb the rest of the listing.
  while (const dirent* e = ::readdir(d)) {
    if (isTempFileFor(e->d_name, base) && isAbandoned(dir, e->d_name))
      (void)::unlinkat(dir, e->d_name, 0);
  }
  ::closedir(d);
}

std::uint64_t ownPid() { return static_cast<std::uint64_t>(::getpid()); }

// Holds the writer's lock on `fd`. A file system without locks leaves the
// temporary to the sweep's age rule.
void lockTemp(int fd) {
  while (::flock(fd, LOCK_EX) != 0 && errno == EINTR) {
  }
}

// Makes the temporary for `base` in `dir` with `make`, under a fresh name
// again whenever one is taken; the name it got.
template <class Make>
Result<std::string> freshTemp(std::string_view base, const Make& make) {
  for (int attempt = 0;; ++attempt) {
    std::string temp = tempFileName(base, ownPid());
    const Status made = make(temp);
    if (made) return temp;
    if (made.error().Code != EEXIST || attempt == 100) return made.error();
  }
}

}  // namespace

std::string processSpace() {
  char host[256] = {};
  if (::gethostname(host, sizeof host - 1) != 0) host[0] = '\0';
  return std::string(host) + "\n" + pidNamespace();
}

Status makeDirs(const std::string& dir, unsigned mode) {
  if (dir.empty()) return Ok{};
  struct stat st {};
  if (::stat(dir.c_str(), &st) == 0)
    return S_ISDIR(st.st_mode) ? Status(Ok{}) : systemError("mkdir " + dir, ENOTDIR);
  // The missing parents first, from the deepest one that exists down.
  if (const std::string up = parentDir(dir); up != dir) {
    if (Status made = makeDirs(up, mode); !made) return made;
  }
  if (::mkdir(dir.c_str(), static_cast<mode_t>(mode)) != 0) {
    const int err = errno;
    if (::stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
      return systemError("mkdir " + dir, err);
  }
  return Ok{};
}

bool isMissing(const Error& e) { return !e.Refused && (e.Code == ENOENT || e.Code == ENOTDIR); }

Result<InputFile> InputFile::open(const std::string& path) {
  Result<Place> placed = placeOf(path);
  if (!placed) return placed.error();
  const Place& p = placed.value();
  if (!p.Exists) return systemError("open " + path, ENOENT);
  // Not following and not waiting, should the file have been swapped since.
  constexpr int kFlags = O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
  Fd fd(::openat(p.Dir.get(), p.Name.c_str(), kFlags));
  const bool noneLeft = fd.get() < 0 && errno == EMFILE;
  struct stat st {};
  if (noneLeft) {
    // The folder held the only free descriptor: the file is opened by its
    // path instead, and taken only if it is the one just checked.
    placed.value().Dir = Fd();
    fd = Fd(::open(p.Shown.c_str(), kFlags));
    if (fd.get() >= 0 && ::fstat(fd.get(), &st) == 0 &&
        (st.st_dev != p.Dev || st.st_ino != p.Ino))
      return systemError("open " + p.Shown, ESTALE);
  }
  if (fd.get() < 0) return systemError("open " + p.Shown, errno);
  if (::fstat(fd.get(), &st) != 0) return systemError("stat " + p.Shown, errno);
  if (!S_ISREG(st.st_mode)) return refused(p.Shown + " is not a regular file");
  if (!p.FirstLink.empty() && st.st_uid != p.User)
    return refused("the link " + p.FirstLink + " leads to " + p.Shown + ", which belongs to " +
                   uidText(st.st_uid) + ", not " + uidText(p.User));
  return InputFile(fd.release(), path);
}

InputFile::InputFile(InputFile&& o) noexcept : fd_(o.fd_), path_(std::move(o.path_)) { o.fd_ = -1; }

// What this one held goes with `o`.
InputFile& InputFile::operator=(InputFile&& o) noexcept {
  std::swap(fd_, o.fd_);
  std::swap(path_, o.path_);
  return *this;
}

InputFile::~InputFile() {
  if (fd_ >= 0) ::close(fdOf(fd_));
}

Result<std::size_t> InputFile::read(char* buf, std::size_t cap) {
  for (;;) {
    const ssize_t n = ::read(fdOf(fd_), buf, cap);
    if (n >= 0) return static_cast<std::size_t>(n);
    if (errno != EINTR) return systemError("read " + path_, errno);
  }
}

Result<FileReplacer> FileReplacer::begin(const std::string& path) {
  Result<Place> placed = placeOf(path);
  if (!placed) return placed.error();
  Place& p = placed.value();
  FileReplacer r;
  r.target_ = p.Shown;
  r.targetName_ = p.Name;
  r.dirFd_ = p.Dir.release();
  if (Fd spare(::dup(r.dirFd_)); spare.get() < 0 && errno == EMFILE) {
    // The folder takes the only free descriptor: the working directory
    // holds it instead, until the replacer is done.
    char* cwd = ::getcwd(nullptr, 0);
    if (!cwd) return systemError("open " + p.DirPath, EMFILE);
    r.returnTo_ = cwd;
    std::free(cwd);
    if (::fchdir(r.dirFd_) != 0) {
      r.returnTo_.clear();
      return systemError("chdir " + p.DirPath, errno);
    }
    ::close(r.dirFd_);
    r.dirFd_ = AT_FDCWD;
  }
  const int dir = r.dirFd_;

  removeAbandonedTemps(dir, r.targetName_);
  if (Result<int> unnamed = openUnnamedTemp(dir, p.DirPath, 0666)) {
    r.fd_ = unnamed.value();
    r.kind_ = Kind::Unnamed;
    r.writePath_ = r.target_;
    lockTemp(fdOf(r.fd_));
  } else {
    // Systems without unnamed files, or a file system or /proc that refuses.
    Result<std::string> temp = freshTemp(r.targetName_, [&](const std::string& name) -> Status {
      const std::string shown = joinPath(p.DirPath, name);
      Fd fd(::openat(dir, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
      if (fd.get() < 0) return systemError("open " + shown, errno);
      lockTemp(fd.get());
      // A sweep that came between the create and the lock took it away:
      // the name is given up for a new one.
      struct stat held {}, named {};
      if (::fstat(fd.get(), &held) != 0 ||
          ::fstatat(dir, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0 ||
          held.st_ino != named.st_ino || held.st_dev != named.st_dev)
        return systemError("open " + shown, EEXIST);
      r.fd_ = fd.release();
      return Ok{};
    });
    if (!temp) return temp.error();
    r.tempName_ = std::move(temp.value());
    r.tempPath_ = joinPath(p.DirPath, r.tempName_);
    r.kind_ = Kind::Named;
    r.writePath_ = r.tempPath_;
  }
  if (p.Exists && ::fchmod(fdOf(r.fd_), p.Mode & 0777) != 0)
    return systemError("chmod " + r.writePath_, errno);
  return r;
}

void FileReplacer::abandon() {
  if (fd_ >= 0) ::close(fdOf(fd_));
  fd_ = -1;
  const bool held = dirFd_ >= 0 || dirFd_ == AT_FDCWD;
  if (!committed_ && !tempName_.empty() && held) (void)::unlinkat(dirFd_, tempName_.c_str(), 0);
  if (dirFd_ >= 0) ::close(dirFd_);
  dirFd_ = -1;
  if (!returnTo_.empty()) (void)::chdir(returnTo_.c_str());
  returnTo_.clear();
}

Status FileReplacer::write(std::string_view bytes) {
  if (fd_ < 0) return systemError("write " + writePath_, EBADF);
  const int code = posix::writeFully(fdOf(fd_), bytes);
  const Status written = code == 0 ? Status(Ok{}) : Status(systemError("write " + writePath_, code));
  // The disk takes what is written while the rest is still being made, so
  // the flush in commit() has less left to wait for.
  unstarted_ += bytes.size();
  if (written && unstarted_ >= kWritebackStep) {
    startWriteback(fd_);
    unstarted_ = 0;
  }
  return written;
}

Status FileReplacer::commit() {
  if (fd_ < 0) return systemError("close " + writePath_, EBADF);
  Status result = Ok{};
  if (::fsync(fdOf(fd_)) != 0) result = systemError("fsync " + writePath_, errno);
  // A link cannot replace the target: the file gets a temporary name of its
  // own first, which a run killed before the rename leaves for the next.
  if (result && kind_ == Kind::Unnamed) {
    const std::string dirPath = parentDir(target_);
    Result<std::string> named = freshTemp(targetName_, [&](const std::string& name) {
      return nameUnnamedTemp(fdOf(fd_), dirFd_, name, joinPath(dirPath, name));
    });
    if (named) {
      tempName_ = std::move(named.value());
      tempPath_ = joinPath(dirPath, tempName_);
    } else {
      result = named.error();
    }
  }
  // The lock lives on in `held` until the rename: a sweep must not take the
  // temporary between the close and the rename.
  Fd held(result ? ::dup(fdOf(fd_)) : -1);
  // Some file systems only report a failed write when the file is closed.
  const int closed = ::close(fdOf(fd_));
  fd_ = -1;
  if (result && closed != 0) result = systemError("close " + tempPath_, errno);
  if (result && ::renameat(dirFd_, tempName_.c_str(), dirFd_, targetName_.c_str()) != 0)
    result = systemError("rename " + tempPath_ + " " + target_, errno);
  if (!result) {
    abandon();
    return result;
  }
  committed_ = true;
  // Makes the rename itself durable; not every file system can sync a folder.
  (void)::fsync(dirFd_);
  return Ok{};
}

}  // namespace heftscan
