#pragma once
// A folder held open for a test, closed when it goes.

#include <string>

#include <fcntl.h>
#include <unistd.h>

namespace heftscan::testing {

class DirFd {
 public:
  explicit DirFd(const std::string& path)
      : fd_(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {}
  DirFd(const DirFd&) = delete;
  DirFd& operator=(const DirFd&) = delete;
  ~DirFd() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }

 private:
  int fd_;
};

}  // namespace heftscan::testing
