#pragma once
// What the POSIX sources share beyond the listings: plain descriptor I/O.

#include <errno.h>
#include <unistd.h>

#include <string_view>

namespace heftscan::posix {

// Writes the whole of `bytes` to `fd`, going on after an interrupted or
// partial write: 0, or the errno of the write that failed (EIO for one that
// wrote nothing). At most 1 GiB a call, which every system takes.
inline int writeFully(int fd, std::string_view bytes) {
  constexpr std::size_t kMaxWrite = std::size_t{1} << 30;
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size() < kMaxWrite ? bytes.size() : kMaxWrite);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    if (n == 0) return EIO;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return 0;
}

}  // namespace heftscan::posix
