#pragma once
// The system's own words for an error code: the one place that asks the OS
// for them, so that common/result.h stays a plain type.

#include <string>

#include "common/result.h"

namespace heftscan {

// "<what>: <the system's text for code>", with code as the Error's and the
// reason starting after "<what>: ". `code` is an errno value, or on Windows
// a Win32 error code.
Error systemError(const std::string& what, int code);

}  // namespace heftscan
