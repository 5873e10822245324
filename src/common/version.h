#pragma once

namespace heftscan {
// The version text, fixed when the program is built.
extern const char* const kVersion;
}  // namespace heftscan
