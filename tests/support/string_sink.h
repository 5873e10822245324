#pragma once
// An OutputSink that keeps everything written to it, for comparing bytes.

#include <mutex>
#include <string>
#include <string_view>

#include "platform/console.h"

namespace heftscan::testing {

// Safe to share between threads, like the real sinks.
class StringSink final : public OutputSink {
 public:
  void write(std::string_view text) override {
    std::lock_guard lock(mu_);
    text_.append(text);
  }
  void flush() override {}
  std::string text() {
    std::lock_guard lock(mu_);
    return text_;
  }

 private:
  std::mutex mu_;
  std::string text_;
};

}  // namespace heftscan::testing
