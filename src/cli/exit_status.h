#pragma once

namespace heftscan {

inline constexpr int kExitSuccess = 0;
// Standard output could not be written; the run went on and saved.
inline constexpr int kExitWriteError = 1;
inline constexpr int kExitUsageError = 2;
// No thread or no memory to be had: the run ended early and saved nothing.
inline constexpr int kExitOutOfResources = 3;

}  // namespace heftscan
