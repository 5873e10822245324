#pragma once
// Counts the calls of the global operator new in the benchmark executable,
// so a benchmark can report how many allocations one call of the measured
// function makes.

#include <cstdint>

namespace heftscan::bench {

// Allocations made so far by the calling thread.
std::uint64_t allocationCount();

}  // namespace heftscan::bench
