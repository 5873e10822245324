#include <mutex>

#include "platform/console.h"

// Buffering is the same on every system; writeAll is each variant's own.
namespace heftscan {

namespace {

constexpr std::size_t kBufferLimit = 1 << 16;

}  // namespace

void FdSink::write(std::string_view text) {
  std::lock_guard lock(mu_);
  buf_.append(text);
  if (!buffered_ || buf_.size() >= kBufferLimit) {
    writeAll(buf_);
    buf_.clear();
  }
}

void FdSink::flush() {
  std::lock_guard lock(mu_);
  if (!buf_.empty()) {
    writeAll(buf_);
    buf_.clear();
  }
}

}  // namespace heftscan
