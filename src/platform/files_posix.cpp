#include "platform/files.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <optional>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/path.h"
#include "platform/hints.h"
#include "platform/temp_file.h"

namespace heftscan {

namespace {

// A chain of 40 links still resolves, since the limit is checked only when another link turns up;
// the 41st gives ELOOP.
constexpr int kMaxLinkHops = 40;

Result<std::string> readLink(const std::string& path) {
  for (std::string buf(256, '\0');; buf.resize(buf.size() * 2)) {
    const ssize_t n = ::readlink(path.c_str(), buf.data(), buf.size());
    if (n < 0) return systemError("readlink " + path, errno);
    if (static_cast<std::size_t>(n) < buf.size()) return buf.substr(0, static_cast<std::size_t>(n));
  }
}

struct Target {
  std::string Path;
  mode_t Mode = 0;  // 0 when it does not exist
};

// Follows symbolic links from `path` to the file they end at, which may not
// exist yet (a dangling link names the file to create).
Result<Target> resolveTarget(const std::string& path) {
  std::string p = path;
  for (int hops = 0;; ++hops) {
    struct stat st {};
    if (::lstat(p.c_str(), &st) != 0) {
      if (errno == ENOENT) return Target{p, 0};
      return systemError("lstat " + p, errno);
    }
    if (!S_ISLNK(st.st_mode)) return Target{p, st.st_mode};
    if (hops == kMaxLinkHops) return systemError("open " + path, ELOOP);
    Result<std::string> link = readLink(p);
    if (!link) return link.error();
    const std::string& to = link.value();
    p = isAbsolute(to) ? to : joinPath(parentDir(p), to);
  }
}

// Whether the process `pid` of this machine is proven to have ended: the
// system knows no such process. One that only may not be signalled lives.
bool processIsGone(std::uint64_t pid) {
  if (pid == static_cast<std::uint64_t>(::getpid()) || pid > static_cast<std::uint64_t>(INT_MAX))
    return false;
  return ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH;
}

// Removes the regular files in `dir` that are temporaries for `base` made
// here by processes that have ended. Best effort: a failure leaves them.
void removeDeadTemps(const std::string& dir, std::string_view base) {
  DIR* d = ::opendir(dir.c_str());
  if (!d) return;
  // Removing the entry just read does not disturb the rest of the listing.
  while (const dirent* e = ::readdir(d)) {
    const std::optional<std::uint64_t> owner = tempFileOwner(e->d_name, base);
    struct stat st {};
    if (owner && processIsGone(*owner) &&
        ::fstatat(::dirfd(d), e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode))
      (void)::unlinkat(::dirfd(d), e->d_name, 0);
  }
  ::closedir(d);
}

std::uint64_t ownPid() { return static_cast<std::uint64_t>(::getpid()); }

Status writeAll(int fd, std::string_view bytes, const std::string& path) {
  constexpr std::size_t kMaxWrite = std::size_t{1} << 30;
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), std::min(bytes.size(), kMaxWrite));
    if (n < 0) {
      if (errno == EINTR) continue;
      return systemError("write " + path, errno);
    }
    // No progress without an error would keep this loop running forever, so it is reported as EIO.
    if (n == 0) return systemError("write " + path, EIO);
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return Ok{};
}

int fdOf(std::intptr_t h) { return static_cast<int>(h); }

// Makes the temporary for `target` beside it with `make`, under a fresh name
// again whenever one is taken; the name it got.
template <class Make>
Result<std::string> freshTemp(const std::string& target, const Make& make) {
  for (int attempt = 0;; ++attempt) {
    std::string temp = joinPath(parentDir(target), tempFileName(lastElement(target), ownPid()));
    const Status made = make(temp);
    if (made) return temp;
    if (made.error().Code != EEXIST || attempt == 100) return made.error();
  }
}

// Non-blocking mode is wanted for the open alone. Left on, a write to a full pipe would fail with
// EAGAIN, which writeAll reports as an error.
Status clearNonBlocking(int fd, const std::string& path) {
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) < 0)
    return systemError("fcntl " + path, errno);
  return Ok{};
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

Result<InputFile> InputFile::open(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return systemError("open " + path, errno);
  // From here the object owns the descriptor, so a failure in clearNonBlocking still closes it.
  InputFile f(fd, path);
  if (Status s = clearNonBlocking(fd, path); !s) return s.error();
  return f;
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
  Result<Target> resolved = resolveTarget(path);
  if (!resolved) return resolved.error();
  const Target& t = resolved.value();
  FileReplacer r;
  r.target_ = t.Path;

  if (t.Mode != 0 && !S_ISREG(t.Mode)) {
    // Non-blocking so that a pipe nobody reads fails instead of hanging.
    r.fd_ = ::open(t.Path.c_str(), O_WRONLY | O_TRUNC | O_NONBLOCK | O_CLOEXEC);
    if (r.fd_ < 0) return systemError("open " + t.Path, errno);
    r.writePath_ = t.Path;
    if (Status s = clearNonBlocking(fdOf(r.fd_), t.Path); !s) return s.error();
    return r;
  }

  const std::string dir = parentDir(t.Path);
  removeDeadTemps(dir, lastElement(t.Path));
  if (Result<int> unnamed = openUnnamedTemp(dir, 0666)) {
    r.fd_ = unnamed.value();
    r.kind_ = Kind::Unnamed;
    r.writePath_ = t.Path;
  } else {
    // Systems without unnamed files, or a file system or /proc that refuses.
    Result<std::string> temp = freshTemp(t.Path, [&r](const std::string& p) -> Status {
      r.fd_ = ::open(p.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
      if (r.fd_ < 0) return systemError("open " + p, errno);
      return Ok{};
    });
    if (!temp) return temp.error();
    r.tempPath_ = std::move(temp.value());
    r.kind_ = Kind::Named;
    r.writePath_ = r.tempPath_;
  }
  if (S_ISREG(t.Mode) && ::fchmod(fdOf(r.fd_), t.Mode & 0777) != 0)
    return systemError("chmod " + r.writePath_, errno);
  return r;
}

void FileReplacer::abandon() {
  if (fd_ >= 0) ::close(fdOf(fd_));
  fd_ = -1;
  if (!committed_ && !tempPath_.empty()) ::unlink(tempPath_.c_str());
}

Status FileReplacer::write(std::string_view bytes) {
  if (fd_ < 0) return systemError("write " + writePath_, EBADF);
  Status written = writeAll(fdOf(fd_), bytes, writePath_);
  // The disk takes what is written while the rest is still being made, so
  // the flush in commit() has less left to wait for.
  unstarted_ += bytes.size();
  if (written && !inPlace() && unstarted_ >= kWritebackStep) {
    startWriteback(fd_);
    unstarted_ = 0;
  }
  return written;
}

Status FileReplacer::commit() {
  if (fd_ < 0) return systemError("close " + writePath_, EBADF);
  if (inPlace()) {
    ::close(fdOf(fd_));
    fd_ = -1;
    committed_ = true;
    return Ok{};
  }
  Status result = Ok{};
  if (::fsync(fdOf(fd_)) != 0) result = systemError("fsync " + writePath_, errno);
  // A link cannot replace the target: the file gets a temporary name of its
  // own first, which a run killed before the rename leaves for the next.
  if (result && kind_ == Kind::Unnamed) {
    Result<std::string> named =
        freshTemp(target_, [this](const std::string& p) { return nameUnnamedTemp(fdOf(fd_), p); });
    if (named) {
      tempPath_ = std::move(named.value());
    } else {
      result = named.error();
    }
  }
  // Some file systems only report a failed write when the file is closed.
  const int closed = ::close(fdOf(fd_));
  fd_ = -1;
  if (result && closed != 0) result = systemError("close " + tempPath_, errno);
  if (result && ::rename(tempPath_.c_str(), target_.c_str()) != 0)
    result = systemError("rename " + tempPath_ + " " + target_, errno);
  if (!result) {
    abandon();
    return result;
  }
  committed_ = true;
  // Makes the rename itself durable; not every file system can sync a folder.
  const int dirFd = ::open(parentDir(target_).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dirFd >= 0) {
    (void)::fsync(dirFd);
    ::close(dirFd);
  }
  return Ok{};
}

}  // namespace heftscan
