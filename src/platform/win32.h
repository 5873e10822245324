#pragma once
// Shared by the Windows variants of the platform sources, and by nothing
// else: UTF-8 <-> UTF-16 at the API boundary, error texts, and the path form
// that lifts the 260-character limit.

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <string>
#include <string_view>

#include "common/result.h"

namespace heftscan::win32 {

std::wstring wide(std::string_view utf8);
std::string narrow(const wchar_t* s, std::size_t n);
inline std::string narrow(const std::wstring& s) { return narrow(s.data(), s.size()); }

// The system's text for `code`, without the trailing line break; "error
// <code>" when the system has none.
std::string systemMessage(DWORD code);

// "<what>: <system message>", with the Windows error code.
Error lastError(const std::string& what, DWORD code = GetLastError());

// `path` made absolute against the current directory and written with the
// "\\?\" (or "\\?\UNC\") prefix, so that it may be longer than 260
// characters and hold names that end in a dot or a space. A path that
// already has the prefix is used as it is. Empty when the system cannot make
// it absolute.
std::wstring extendedPath(std::string_view path);

}  // namespace heftscan::win32
