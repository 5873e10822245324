#pragma once
// A flag raised at most once and never lowered. Testing it never waits; a
// waiter elsewhere (the progress queue) ties a std::stop_callback to
// token() to be woken when it rises.

#include <stop_token>

namespace heftscan {

class StopRequest {
 public:
  StopRequest() = default;
  StopRequest(const StopRequest&) = delete;
  StopRequest& operator=(const StopRequest&) = delete;

  bool raised() const noexcept { return source_.stop_requested(); }

  // The first call runs every callback tied to the token; later calls do nothing.
  void raise() noexcept { source_.request_stop(); }

  std::stop_token token() const noexcept { return source_.get_token(); }

 private:
  std::stop_source source_;
};

}  // namespace heftscan
