/*
 * Checks that FdSink::columns() follows the width of a terminal and gives 0 for a pipe, a file,
 * the null device and a descriptor that isn't open. A pseudo-terminal stands in for the screen:
 * the test resizes it through the master end while the sink holds the slave end.
 */
#include "platform/console.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <string>

#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include "support/temp_tree.h"

namespace heftscan {
namespace {

using testing::TempTree;

// Both ends of a pseudo-terminal, closed when the test ends.
struct Pty {
  int Master = -1;
  int Slave = -1;
  // A failed step leaves Slave at -1, which the test must check before use. The slave can be
  // opened only after grantpt and unlockpt, and O_NOCTTY keeps it from becoming the process's
  // controlling terminal.
  Pty() {
    Master = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (Master < 0 || ::grantpt(Master) != 0 || ::unlockpt(Master) != 0) return;
    if (const char* name = ::ptsname(Master)) Slave = ::open(name, O_RDWR | O_NOCTTY);
  }
  ~Pty() {
    if (Slave >= 0) ::close(Slave);
    if (Master >= 0) ::close(Master);
  }
  // A copy would close the same descriptors twice.
  Pty(const Pty&) = delete;
  Pty& operator=(const Pty&) = delete;
  bool resize(unsigned short cols) const {
    winsize size{};
    size.ws_row = 24;
    size.ws_col = cols;
    return ::ioctl(Master, TIOCSWINSZ, &size) == 0;
  }
};

TEST(FdSinkColumns, FollowsTheTerminalAndIsZeroElsewhere) {
  Pty pty;
  ASSERT_GE(pty.Slave, 0) << "no pseudo-terminal";
  const FdSink terminal(pty.Slave, true);
  // Asked afresh each time: a resize between two calls shows at once.
  const unsigned short widths[] = {80, 57, 20, 1, 0, 300};
  for (const unsigned short cols : widths) {
    SCOPED_TRACE(cols);
    ASSERT_TRUE(pty.resize(cols));
    EXPECT_EQ(terminal.columns(), std::size_t{cols});
  }

  int pipeEnds[2];
  ASSERT_EQ(::pipe(pipeEnds), 0);
  TempTree t;
  t.write("out.txt", "");
  const int file = ::open(t.path("out.txt").c_str(), O_WRONLY | O_CLOEXEC);
  const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  ASSERT_GE(file, 0);
  ASSERT_GE(null, 0);
  const struct {
    const char* what;
    int fd;
  } others[] = {{"pipe", pipeEnds[1]}, {"file", file}, {"/dev/null", null}, {"closed", 999}};
  for (const auto& o : others) {
    SCOPED_TRACE(o.what);
    // The sink never closes its descriptor, so the loop below still has to.
    EXPECT_EQ(FdSink(o.fd, true).columns(), 0u);
  }
  for (const int fd : {pipeEnds[0], pipeEnds[1], file, null}) ::close(fd);
}

}  // namespace
}  // namespace heftscan
