#pragma once
// A thread started as a value: a system out of threads (or over its limit
// of processes) gives an Error instead of an exception that ends the run.

#include <system_error>
#include <thread>
#include <utility>

#include "common/result.h"

namespace heftscan {

// Text "cannot start a thread: <the system's reason>".
template <class F>
Result<std::thread> startThread(F&& f) {
  try {
    return std::thread(std::forward<F>(f));
  } catch (const std::system_error& e) {
    return callError("cannot start a thread", e.code().value(), e.code().message());
  }
}

}  // namespace heftscan
