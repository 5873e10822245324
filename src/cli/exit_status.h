/*
 * Process exit codes: 0 also covers requested help and version output.
 */
#pragma once

namespace heftscan {

inline constexpr int kExitSuccess = 0;
inline constexpr int kExitUsageError = 2;

}  // namespace heftscan
