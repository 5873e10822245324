#include "platform/posix_dirs.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>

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

Result<DirHandle> openDirAlone(std::string_view top, std::string_view rel) {
  if (rel.empty()) return openTyped(top);
  // Taken once, before the first step moves it; a path needs no descriptor.
  static std::string home;
  if (home.empty()) {
    char* cwd = ::getcwd(nullptr, 0);
    if (!cwd) return openError(rel, errno);
    home = cwd;
    std::free(cwd);
  }
  Result<DirHandle> fd = openTyped(top);
  if (!fd.ok()) return fd;
  auto at = static_cast<int>(fd.value().Value);
  int code = 0;
  std::string_view rest = rel;
  std::string piece;
  // Each descriptor is closed before the next one opens.
  while (at >= 0 && nextPiece(rest, 1, piece)) {
    const bool moved = ::fchdir(at) == 0;
    const int failed = errno;
    ::close(at);
    at = moved ? ::openat(AT_FDCWD, piece.c_str(), kBelowFlags) : -1;
    code = moved ? errno : failed;
  }
  if (::chdir(home.c_str()) != 0 && at >= 0) {
    code = errno;
    ::close(at);
    at = -1;
  }
  if (at < 0) return openError(rel, code);
  return DirHandle{at};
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
