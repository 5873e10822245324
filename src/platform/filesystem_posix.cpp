#include "platform/filesystem_posix.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>

#include "platform/error_text.h"

namespace heftscan::posix {

namespace {

// Takes the next run of whole elements of the relative path `rest` shorter
// than `below` bytes (separators skipped) into `piece`; false when none is
// left.
bool nextPiece(std::string_view& rest, std::size_t below, std::string& piece) {
  while (!rest.empty() && rest.front() == '/') rest.remove_prefix(1);
  if (rest.empty()) return false;
  std::size_t cut = rest.size();
  if (cut >= below) {
    cut = rest.rfind('/', below - 1);
    // No separator early enough: one element, which the kernel refuses with
    // its own error when it is longer than any file system allows.
    if (cut == std::string_view::npos) cut = std::min(rest.find('/'), rest.size());
  }
  piece.assign(rest.substr(0, cut));
  rest.remove_prefix(cut);
  return true;
}

// Opens `rel` below `at` piece by piece, closing each descriptor it steps
// from once the next is open, `at` itself only when `ownAt`.
Result<DirHandle> descend(int at, bool ownAt, std::string_view rel, std::size_t below,
                          OpenStep step) {
  thread_local std::string piece;
  std::string_view rest = rel;
  while (nextPiece(rest, below, piece)) {
    const long fd = step ? step(at, piece.c_str()) : ::openat(at, piece.c_str(), kBelowFlags);
    const int code = errno;
    if (ownAt) ::close(at);
    if (fd < 0) return openError(rel, code);
    at = static_cast<int>(fd);
    ownAt = true;
  }
  if (!ownAt) return openError(rel, ENOENT);
  return DirHandle{at};
}

}  // namespace

Result<DirHandle> openDirBelow(int baseFd, std::string_view rel, std::size_t below, OpenStep step) {
  return descend(baseFd, false, rel, below, step);
}

Result<DirHandle> openTyped(std::string_view top) {
  if (top.size() < PATH_MAX) {
    const int fd = ::openat(AT_FDCWD, std::string(top).c_str(), kOpenFlags);
    if (fd < 0) return openError(top, errno);
    return DirHandle{fd};
  }
  // Longer than the kernel takes at once: down in pieces, from "/" when
  // the root is absolute.
  int at = AT_FDCWD;
  if (top.front() == '/' && (at = ::openat(AT_FDCWD, "/", kOpenFlags)) < 0)
    return openError(top, errno);
  return descend(at, at != AT_FDCWD, top, PATH_MAX, [](int from, const char* piece) -> long {
    return ::openat(from, piece, kOpenFlags);
  });
}

Error openError(std::string_view rel, int code, const char* call) {
  Error e = systemError(std::string(call) + " " + std::string(rel), code);
  e.OutOfHandles = code == EMFILE || code == ENFILE;
  return e;
}

Result<DirId> idOf(int fd) {
  struct stat st;
  if (::fstat(fd, &st) != 0) return systemError("fstat", errno);
  return DirId{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
}

namespace {

Result<DirId> idOfWorkingDir() {
  struct stat st;
  if (::stat(".", &st) != 0) return systemError("stat .", errno);
  return DirId{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
}

// Steps into `name` below the working directory, never through a link: the
// identity of where it arrived.
Result<DirId> stepInto(const char* name) {
  const int fd = ::openat(AT_FDCWD, name, kBelowFlags);
  if (fd < 0) return openError(name, errno);
  Result<DirId> id = idOf(fd);
  if (id.ok() && ::fchdir(fd) != 0) id = openError(name, errno, "fchdir");
  ::close(fd);
  return id;
}

}  // namespace

Result<DirId> WorkingDirWalk::enterTop(std::string_view top, const DirId& topId) {
  inside_ = false;
  if (!moved_) {
    // Taken once, before the first step moves it; a path needs no
    // descriptor. A deleted one cannot be had: an absolute top still can.
    if (char* cwd = ::getcwd(nullptr, 0)) {
      home_ = cwd;
      homeKnown_ = true;
      std::free(cwd);
    }
  } else if (top.front() != '/' && (!homeKnown_ || ::chdir(home_.c_str()) != 0)) {
    return openError(top, homeKnown_ ? errno : ENOENT, "chdir");
  }
  Result<DirHandle> fd = openTyped(top);
  if (!fd.ok()) return fd.error();
  const auto at = static_cast<int>(fd.value().Value);
  Result<DirId> id = idOf(at);
  if (id.ok() && !(id.value() == topId)) id = rootReplacedError(top);
  if (id.ok() && ::fchdir(at) != 0) id = openError(top, errno, "fchdir");
  ::close(at);
  if (!id.ok()) return id;
  moved_ = true;
  inside_ = true;
  at_.clear();
  ends_.clear();
  ids_.assign(1, topId);
  return id;
}

bool WorkingDirWalk::climbTo(std::size_t depth) {
  std::size_t up = ends_.size() - depth;
  if (up == 0) return true;
  // Whole runs of "../", each well below PATH_MAX.
  static constexpr std::size_t kRun = 1024;
  std::string dots;
  while (up > 0) {
    const std::size_t n = std::min(up, kRun);
    dots.clear();
    for (std::size_t i = 0; i < n; ++i) dots += "../";
    if (::chdir(dots.c_str()) != 0) return false;
    up -= n;
  }
  ends_.resize(depth);
  ids_.resize(depth + 1);
  at_.resize(depth == 0 ? 0 : ends_.back());
  // A directory moved away since it was entered has another parent: only
  // the one that was left counts as arriving.
  const Result<DirId> here = idOfWorkingDir();
  return here.ok() && here.value() == ids_.back();
}

Result<DirHandle> WorkingDirWalk::open(std::string_view top, const DirId& topId, std::string_view rel) {
  if (!inside_) {
    if (Result<DirId> in = enterTop(top, topId); !in.ok()) return in.error();
  }
  // The parent's elements, and the last one, which is opened, not entered.
  while (!rel.empty() && rel.back() == '/') rel.remove_suffix(1);
  const std::size_t cut = rel.rfind('/');
  const std::string_view parent = cut == std::string_view::npos ? std::string_view() : rel.substr(0, cut);
  const std::string_view last = cut == std::string_view::npos ? rel : rel.substr(cut + 1);
  if (last.empty()) {
    // The top itself, from where it was entered.
    if (!climbTo(0)) {
      if (Result<DirId> in = enterTop(top, topId); !in.ok()) return in.error();
    }
    const int fd = ::openat(AT_FDCWD, ".", kOpenFlags);
    if (fd < 0) return openError(top, errno);
    return DirHandle{fd};
  }

  // How many of the working directory's elements the parent shares: all of
  // them when it starts with the working directory, the walk's usual step,
  // found in one comparison, so that a deep chain costs no more per level.
  std::size_t shared = 0;
  std::string_view rest = parent;
  std::string piece;
  if (parent.starts_with(at_) && (parent.size() == at_.size() || parent[at_.size()] == '/')) {
    shared = ends_.size();
    rest = parent.substr(at_.size());
  } else {
    std::size_t from = 0;
    for (std::string_view next = rest; shared < ends_.size() && nextPiece(next, 1, piece); rest = next) {
      if (std::string_view(at_).substr(from, ends_[shared] - from) != piece) break;
      from = ends_[shared] + 1;
      ++shared;
    }
  }
  if (!climbTo(shared)) {
    if (Result<DirId> in = enterTop(top, topId); !in.ok()) return in.error();
    rest = parent;
  }
  while (nextPiece(rest, 1, piece)) {
    Result<DirId> id = stepInto(piece.c_str());
    if (!id.ok()) return openError(rel, id.error().Code);
    if (!at_.empty()) at_ += '/';
    at_ += piece;
    ends_.push_back(at_.size());
    ids_.push_back(id.value());
  }
  piece.assign(last);
  const int fd = ::openat(AT_FDCWD, piece.c_str(), kBelowFlags);
  if (fd < 0) return openError(rel, errno);
  return DirHandle{fd};
}

bool WorkingDirWalk::end() {
  const bool back = !moved_ || (homeKnown_ && ::chdir(home_.c_str()) == 0);
  moved_ = inside_ = false;
  at_.clear();
  ends_.clear();
  ids_.clear();
  return back;
}

std::uint64_t PosixFileSystem::descriptorLimit() {
  rlimit lim{};
  if (::getrlimit(RLIMIT_NOFILE, &lim) != 0 || lim.rlim_cur == RLIM_INFINITY) return 0;
  return static_cast<std::uint64_t>(lim.rlim_cur);
}

std::size_t PosixFileSystem::openDirBudget() {
  static const std::size_t budget = [] {
    rlimit lim{};
    if (::getrlimit(RLIMIT_NOFILE, &lim) != 0) return std::size_t{64};
    if (lim.rlim_cur < lim.rlim_max) {
      rlimit raised = lim;
      // An unlimited hard limit still has a kernel ceiling; stay well below.
      raised.rlim_cur = lim.rlim_max == RLIM_INFINITY ? 65536 : lim.rlim_max;
      if (::setrlimit(RLIMIT_NOFILE, &raised) == 0) lim = raised;
    }
    const auto soft = static_cast<std::size_t>(lim.rlim_cur == RLIM_INFINITY ? 65536 : lim.rlim_cur);
    // Half of a small limit, 64 of a large one, stay free for the rest.
    return std::max<std::size_t>(2, soft - std::min<std::size_t>(soft / 2, 64));
  }();
  return budget;
}

int addListed(int fd, std::string_view name, bool isDir, Listing& out, const GiveUp& giveUp) {
  if (isDir) {
    out.add(name, 0, true);
    return 0;
  }
  if (out.added() > 0 && giveUp()) return kGaveUp;
  struct stat st;
  if (::fstatat(fd, name.data(), &st, AT_SYMLINK_NOFOLLOW) != 0) return errno == ENOENT ? 0 : errno;
  if (S_ISDIR(st.st_mode)) {
    out.add(name, 0, true);
  } else {
    out.add(name, static_cast<std::int64_t>(st.st_size), false);
  }
  return 0;
}

Result<ListEnd> abandonListing(int code, const char* call, std::string_view path,
                               std::string_view name, Listing& out) {
  out.clear();
  if (code == kGaveUp) return ListEnd::GaveUp;
  std::string what(call);
  what += ' ';
  what += path;
  if (!name.empty()) {
    what += '/';
    what += name;
  }
  return systemError(what, code);
}

PathStatus PosixFileSystem::status(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) == 0) return PathStatus::Exists;
  return errno == ENOENT ? PathStatus::Missing : PathStatus::Error;
}

}  // namespace heftscan::posix
