#pragma once
// Shared by the Windows variants of the platform sources and their tests,
// and by nothing else: UTF-8 <-> UTF-16 at the API boundary, error texts,
// the path form that lifts the 260-character limit, and two rules a test
// tries with what Wine cannot make or send.

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <cstdint>
#include <optional>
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

// Every kind of sharing: the program never keeps others from a file.
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// A handle kept in a plain integer (DirHandle, a file's slot) and back.
inline HANDLE handleOf(std::intptr_t v) { return reinterpret_cast<HANDLE>(v); }
inline std::intptr_t valueOf(HANDLE h) { return reinterpret_cast<std::intptr_t>(h); }

// A FILETIME as one count of 100 ns since 1601.
inline std::uint64_t ticksOf(const FILETIME& t) { return (std::uint64_t{t.dwHighDateTime} << 32) | t.dwLowDateTime; }

// Writes the whole of `bytes` to `h`: ERROR_SUCCESS, or the code of the
// write that failed (ERROR_WRITE_FAULT for one that wrote nothing).
DWORD writeFully(HANDLE h, std::string_view bytes);

// "<what>: <system message>", with the Windows error code.
Error lastError(const std::string& what, DWORD code = GetLastError());

// `path` made absolute against the current directory and written with the
// "\\?\" (or "\\?\UNC\") prefix, so that it may be longer than 260
// characters and hold names that end in a dot or a space. A path that
// already has the prefix is used as it is. Empty when the system cannot make
// it absolute, with the reason in GetLastError (ERROR_PATH_NOT_FOUND for an
// empty `path`).
std::wstring extendedPath(std::string_view path);

// What `fill(buffer, size)` writes, for the Win32 calls that answer with the
// length written, or the size they need when `size` is too small, or 0 when
// they fail; nullopt then.
template <class Fill>
std::optional<std::wstring> filled(Fill fill) {
  std::wstring buf(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = fill(buf.data(), static_cast<DWORD>(buf.size()));
    if (n == 0) return std::nullopt;
    const bool fits = n < buf.size();
    buf.resize(n);
    if (fits) return buf;
  }
}

}  // namespace heftscan::win32

namespace heftscan {

// Whether an entry or open folder with these attributes and reparse tag is
// a directory to descend into. A symbolic link or junction never is: listed,
// it counts as a file of its listed size; opened, it is refused.
bool listedAsDirectory(DWORD attributes, DWORD reparseTag);

// The console event handler that startInterruptWatcher registers: TRUE for
// Ctrl-C (absorbed; the first one wakes the watcher), FALSE for every other
// event, which then keeps its default effect.
BOOL WINAPI consoleEventHandler(DWORD event);

}  // namespace heftscan
