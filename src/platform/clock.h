#pragma once
// The program's clocks. Code that measures time takes the clock as a
// template argument so tests can substitute a fake.

#include <chrono>

namespace heftscan {

using MonotonicClock = std::chrono::steady_clock;
using WallClock = std::chrono::system_clock;

}  // namespace heftscan
