#pragma once
// Terminal escape sequences. They are written whether or not the output is
// a terminal; there is no switch to turn them off.

#include <string_view>

namespace heftscan {

inline constexpr std::string_view kReset = "\x1b[0m";
inline constexpr std::string_view kBold = "\x1b[1m";
inline constexpr std::string_view kRed = "\x1b[31m";
inline constexpr std::string_view kGreen = "\x1b[32m";
inline constexpr std::string_view kYellow = "\x1b[33m";
inline constexpr std::string_view kBlue = "\x1b[34m";
inline constexpr std::string_view kMagenta = "\x1b[35m";
inline constexpr std::string_view kCyan = "\x1b[36m";
// Back to the start of the line, then erase to its end.
inline constexpr std::string_view kClearLine = "\r\x1b[K";

}  // namespace heftscan
