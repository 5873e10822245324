#pragma once
// The one size formatter every caller uses: a byte count as "512 KB",
// "3.25 MB" or "1.02 GB".

#include <cstdint>
#include <string>

namespace heftscan {

// From 2^30 up: GB with two decimals (counts past a petabyte stay in GB);
// from 2^20: MB with two decimals; below: whole KB, truncated toward zero.
// Defined for every value, negative ones included (they land in KB).
std::string formatSize(std::int64_t sz);

// Appends `value` with two decimals, byte for byte as "%.2f" prints it
// (correct rounding, an exact tie to the even digit, "-0.00" for small
// negatives), at a fraction of printf's cost.
void appendFixed2(std::string& out, double value);

}  // namespace heftscan
