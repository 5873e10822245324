#include "platform/posix_dirs.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace heftscan::posix {

namespace {

constexpr int kOpenFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;

bool outOfDescriptors(int code) { return code == EMFILE || code == ENFILE; }

Error openError(std::string_view rel, int code) {
  Error e = systemError("open " + std::string(rel), code);
  e.OutOfHandles = outOfDescriptors(code);
  return e;
}

}  // namespace

Result<int> openDirAt(int baseFd, std::string_view rel) {
  // Short enough for one call: the common case, a single name.
  thread_local std::string piece;
  if (rel.size() < PATH_MAX) {
    piece.assign(rel);
    const int fd = ::openat(baseFd, piece.c_str(), kOpenFlags);
    if (fd < 0) return openError(rel, errno);
    return fd;
  }
  // Longer than the kernel takes at once: walk down in pieces that end at a
  // separator, each opened below the last.
  int at = baseFd;
  std::string_view rest = rel;
  while (!rest.empty()) {
    std::size_t cut = rest.size();
    if (cut >= PATH_MAX) {
      cut = rest.rfind('/', PATH_MAX - 1);
      // No separator early enough: a single element longer than any file
      // system allows, which the kernel will refuse with its own error.
      if (cut == std::string_view::npos || cut == 0) cut = rest.size();
    }
    piece.assign(rest.substr(0, cut));
    rest.remove_prefix(cut);
    while (!rest.empty() && rest.front() == '/') rest.remove_prefix(1);
    const int fd = ::openat(at, piece.c_str(), kOpenFlags);
    const int code = errno;
    if (at != baseFd) ::close(at);
    if (fd < 0) return openError(rel, code);
    at = fd;
  }
  return at;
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
