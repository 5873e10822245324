#include "platform/environment.h"

#include "platform/win32.h"
// After windows.h, which it needs.
#include <shellapi.h>

namespace heftscan {

// main's arguments are in the ANSI code page, which cannot hold every name;
// the UTF-16 command line can.
std::vector<std::string> programArguments(int, char**) {
  std::vector<std::string> args;
  int n = 0;
  LPWSTR* w = CommandLineToArgvW(GetCommandLineW(), &n);
  if (!w) return args;
  for (int i = 1; i < n; ++i) args.push_back(win32::narrow(w[i], wcslen(w[i])));
  LocalFree(w);
  return args;
}

std::optional<std::string> homeDirectory() {
  const std::optional<std::wstring> home = win32::filled([](wchar_t* buf, DWORD size) {
    SetLastError(ERROR_SUCCESS);
    return GetEnvironmentVariableW(L"USERPROFILE", buf, size);
  });
  if (home) return win32::narrow(*home);
  if (GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
  return std::string();
}

}  // namespace heftscan
