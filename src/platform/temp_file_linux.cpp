#include "platform/temp_file.h"

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/error_text.h"

namespace heftscan {

namespace {

// linkat with AT_EMPTY_PATH would need a capability; the descriptor's entry
// in /proc names the open file for any user. The calling thread's own entry,
// since a thread may hold a descriptor table of its own.
std::string procPath(int fd) { return "/proc/thread-self/fd/" + std::to_string(fd); }

// True when the /proc entry of `fd` leads to the file open as `fd`, so that
// linking it links that file and no other.
bool procShows(int fd) {
  struct stat viaProc {};
  struct stat held {};
  return ::stat(procPath(fd).c_str(), &viaProc) == 0 && ::fstat(fd, &held) == 0 &&
         viaProc.st_dev == held.st_dev && viaProc.st_ino == held.st_ino;
}

}  // namespace

Result<int> openUnnamedTemp(int dirFd, const std::string& dir, unsigned mode) {
  const int fd = ::openat(dirFd, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, static_cast<mode_t>(mode));
  if (fd < 0) return systemError("open " + dir, errno);
  if (!procShows(fd)) {
    ::close(fd);
    return systemError("stat " + procPath(fd), ENOENT);
  }
  return fd;
}

Status nameUnnamedTemp(int fd, int dirFd, const std::string& name, const std::string& path) {
  const std::string link = procPath(fd);
  if (!procShows(fd)) return systemError("link " + link + " " + path, ENOENT);
  if (::linkat(AT_FDCWD, link.c_str(), dirFd, name.c_str(), AT_SYMLINK_FOLLOW) != 0)
    return systemError("link " + link + " " + path, errno);
  return Ok{};
}

std::string pidNamespace() {
  char buf[64];
  const ssize_t n = ::readlink("/proc/self/ns/pid", buf, sizeof buf);
  return n > 0 ? std::string(buf, static_cast<std::size_t>(n)) : std::string();
}

}  // namespace heftscan
