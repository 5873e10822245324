#include "platform/console.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>

#include "platform/error_text.h"
#include "platform/posix.h"

namespace heftscan {

FdSink::~FdSink() { flush(); }

void FdSink::writeAll(std::string_view text) {
  if (broken_ || text.empty()) return;
  const int code = closedAtStart_ ? EBADF : posix::writeFully(fd_, text);
  if (code == 0) return;
  broken_ = true;
  error_ = systemError("write error", code);
}

std::size_t FdSink::columns() const {
  winsize size{};
  if (::ioctl(fd_, TIOCGWINSZ, &size) != 0) return 0;
  return size.ws_col;
}

// Never destroyed: the interrupt watcher may still write the notice while
// the process exits. Every run flushes standard output before it returns.
FdSink& standardOutput() {
  static FdSink* const out = new FdSink(STDOUT_FILENO, true);
  return *out;
}

FdSink& standardError() {
  static FdSink* const err = new FdSink(STDERR_FILENO, false);
  return *err;
}

void guardStandardStreams() {
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // The lowest free number: this one, since those below it are open.
    const int null = ::open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
    if (null >= 0 && null != fd) {
      ::dup2(null, fd);
      ::close(null);
    }
    if (fd == STDOUT_FILENO) standardOutput().markClosedAtStart();
  }
}

}  // namespace heftscan
