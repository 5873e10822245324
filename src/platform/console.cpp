#include <mutex>

#include "platform/console.h"

// Buffering is the same on every system; writeAll is each variant's own.
namespace heftscan {

namespace {

constexpr std::size_t kBufferLimit = 1 << 16;

}  // namespace

void FdSink::write(std::string_view text) {
  std::lock_guard lock(mu_);
  // No copy where none is needed: a notice can still go out when memory is
  // short.
  if (!buffered_ && buf_.empty()) {
    writeAll(text);
    return;
  }
  buf_.append(text);
  if (!buffered_ || buf_.size() >= kBufferLimit) {
    writeAll(buf_);
    buf_.clear();
  }
}

std::optional<Error> FdSink::writeError() {
  std::lock_guard lock(mu_);
  return error_;
}

void FdSink::markClosedAtStart() {
  std::lock_guard lock(mu_);
  closedAtStart_ = true;
}

void FdSink::flush() {
  std::lock_guard lock(mu_);
  if (!buf_.empty()) {
    writeAll(buf_);
    buf_.clear();
  }
}

}  // namespace heftscan
