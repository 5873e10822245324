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

constexpr int kOpenFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
// Below the root nothing is followed: a link there is never entered.
constexpr int kBelowFlags = kOpenFlags | O_NOFOLLOW;

// The root as the user typed it, links followed, in pieces shorter than
// PATH_MAX when it is longer.
Result<int> openTyped(std::string_view top) {
  thread_local std::string piece;
  if (top.size() < PATH_MAX) {
    piece.assign(top);
    const int fd = ::openat(AT_FDCWD, piece.c_str(), kOpenFlags);
    if (fd < 0) return openError(top, errno);
    return fd;
  }
  // Longer than the kernel takes at once: down in pieces, from "/" when
  // the root is absolute.
  int at = AT_FDCWD;
  if (top.front() == '/') {
    at = ::openat(AT_FDCWD, "/", kOpenFlags);
    if (at < 0) return openError(top, errno);
  }
  std::string_view rest = top;
  while (nextPiece(rest, piece)) {
    const int fd = ::openat(at, piece.c_str(), kOpenFlags);
    const int code = errno;
    if (at != AT_FDCWD) ::close(at);
    if (fd < 0) return openError(top, code);
    at = fd;
  }
  return at;
}

}  // namespace

bool nextElement(std::string_view& rest, std::string& piece) {
  while (!rest.empty() && rest.front() == '/') rest.remove_prefix(1);
  if (rest.empty()) return false;
  const std::size_t cut = std::min(rest.find('/'), rest.size());
  piece.assign(rest.substr(0, cut));
  rest.remove_prefix(cut);
  return true;
}

bool nextPiece(std::string_view& rest, std::string& piece) {
  while (!rest.empty() && rest.front() == '/') rest.remove_prefix(1);
  if (rest.empty()) return false;
  std::size_t cut = rest.size();
  if (cut >= PATH_MAX) {
    cut = rest.rfind('/', PATH_MAX - 1);
    // No separator early enough: a single element longer than any file
    // system allows, which the kernel will refuse with its own error.
    if (cut == std::string_view::npos || cut == 0) cut = rest.size();
  }
  piece.assign(rest.substr(0, cut));
  rest.remove_prefix(cut);
  return true;
}

Error openError(std::string_view rel, int code) {
  Error e = systemError("open " + std::string(rel), code);
  e.OutOfHandles = code == EMFILE || code == ENFILE;
  return e;
}

Result<int> openDirBelow(int baseFd, std::string_view rel) {
  thread_local std::string piece;
  int at = baseFd;
  std::string_view rest = rel;
  while (nextElement(rest, piece)) {
    const int fd = ::openat(at, piece.c_str(), kBelowFlags);
    const int code = errno;
    if (at != baseFd) ::close(at);
    if (fd < 0) return openError(rel, code);
    at = fd;
  }
  if (at == baseFd) return openError(rel, ENOENT);
  return at;
}

Result<int> openDirAt(std::string_view top, std::string_view rel) {
  Result<int> fd = openTyped(top);
  if (!fd.ok() || rel.empty()) return fd;
  Result<int> below = openDirBelow(fd.value(), rel);
  ::close(fd.value());
  return below;
}

Result<int> openDirAlone(std::string_view top, std::string_view rel) {
  if (rel.empty()) return openTyped(top);
  // Taken once, before the first step moves it; a path needs no descriptor.
  static std::string home;
  if (home.empty()) {
    char* cwd = ::getcwd(nullptr, 0);
    if (!cwd) return openError(rel, errno);
    home = cwd;
    std::free(cwd);
  }
  Result<int> fd = openTyped(top);
  if (!fd.ok()) return fd;
  int at = fd.value();
  int code = 0;
  std::string_view rest = rel;
  std::string piece;
  while (nextElement(rest, piece)) {
    const bool moved = ::fchdir(at) == 0;
    if (!moved) code = errno;
    ::close(at);
    at = -1;
    if (!moved) break;
    at = ::openat(AT_FDCWD, piece.c_str(), kBelowFlags);
    if (at < 0) {
      code = errno;
      break;
    }
  }
  if (::chdir(home.c_str()) != 0 && code == 0) {
    code = errno;
    ::close(at);
    at = -1;
  }
  if (at < 0) return openError(rel, code);
  return at;
}

std::uint64_t descriptorLimit() {
  rlimit lim{};
  if (::getrlimit(RLIMIT_NOFILE, &lim) != 0 || lim.rlim_cur == RLIM_INFINITY) return 0;
  return static_cast<std::uint64_t>(lim.rlim_cur);
}

std::size_t descriptorBudget() {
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
    const std::size_t reserve = soft / 2 < 64 ? soft / 2 : 64;
    return soft - reserve < 2 ? std::size_t{2} : soft - reserve;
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

Result<ListEnd> abandonListing(int code, std::string_view path, const char* name, Listing& out) {
  out.clear();
  if (code == kGaveUp) return ListEnd::GaveUp;
  return listError("fstatat", path, name, code);
}

PathStatus statusOf(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) == 0) return PathStatus::Exists;
  return errno == ENOENT ? PathStatus::Missing : PathStatus::Error;
}

Error listError(const char* call, std::string_view path, std::string_view name, int code) {
  std::string what(call);
  what += ' ';
  what += path;
  if (!name.empty()) {
    what += '/';
    what += name;
  }
  return systemError(what, code);
}

}  // namespace heftscan::posix
