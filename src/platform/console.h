#pragma once
// Output streams. Every text the program shows goes through an OutputSink;
// the real one writes to a file descriptor.

#include <cstddef>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.h"

namespace heftscan {

class OutputSink {
 public:
  virtual ~OutputSink() = default;
  virtual void write(std::string_view text) = 0;
  // Makes everything written so far visible.
  virtual void flush() = 0;
  // The width in columns of the terminal the text goes to, asked afresh at
  // each call so a resized window is followed; 0 when it is not a terminal
  // or its width is unknown.
  virtual std::size_t columns() const { return 0; }
  // The first write that failed ("write error: <reason>"), if any did.
  virtual std::optional<Error> writeError() { return std::nullopt; }
};

// Writes to a file descriptor (on Windows, 1 and 2 stand for the standard
// output and error handles). A buffered sink holds text until flush() or
// until its buffer fills; an unbuffered one writes each call at once. Safe
// to share between threads. After a write error (a full disk, say) the sink
// drops further output and keeps the error for the run to report at its
// end. A pipe whose reader has gone is such an error only where SIGPIPE is
// ignored: the program leaves the signal as it found it, so by default that
// write ends the process, before any save of the history.
class FdSink final : public OutputSink {
 public:
  FdSink(int fd, bool buffered) : fd_(fd), buffered_(buffered) {}
  ~FdSink() override;
  FdSink(const FdSink&) = delete;
  FdSink& operator=(const FdSink&) = delete;
  void write(std::string_view text) override;
  void flush() override;
  // TIOCGWINSZ on POSIX, the console window on Windows.
  std::size_t columns() const override;
  std::optional<Error> writeError() override;
  // The descriptor was missing when the process started: every write fails
  // as it would have, with nothing written (guardStandardStreams).
  void markClosedAtStart();

 private:
  void writeAll(std::string_view text);
  std::mutex mu_;
  int fd_;
  bool buffered_;
  bool broken_ = false;
  bool closedAtStart_ = false;
  std::optional<Error> error_;
  std::string buf_;
};

// The process's standard output (buffered) and error (unbuffered). Bytes
// pass unchanged; a Windows console is first set to show them as UTF-8 and
// to render the escape sequences.
FdSink& standardOutput();
FdSink& standardError();

// Puts the null device on each of the three standard descriptors that the
// process was started without, so that no file the run opens takes the
// number and receives text meant for the screen. A standard output found
// missing still fails every write, with "Bad file descriptor". Call first,
// before anything is opened. Nothing to do on Windows.
void guardStandardStreams();

}  // namespace heftscan
