/*
 * Carries text, paths, writes and error codes between UTF-8 callers and the wide Windows API.
 * extendedPath converts through wide and has GetFullPathNameW resolve the path before it adds the
 * prefix, since a prefixed path is no longer resolved by the system. lastError takes its wording
 * from systemMessage, which comes back through narrow.
 */
#include "platform/win32.h"

#include "common/text.h"

namespace heftscan::win32 {

std::wstring wide(std::string_view utf8) {
  std::wstring out;
  appendUtf8AsUtf16(utf8, out);
  return out;
}

std::string narrow(const wchar_t* s, std::size_t n) {
  std::string out;
  appendUtf16AsUtf8(s, n, out);
  return out;
}

std::string systemMessage(DWORD code) {
  wchar_t* buf = nullptr;
  const DWORD n = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<wchar_t*>(&buf), 0, nullptr);
  std::string text;
  if (n > 0 && buf) text = narrow(buf, n);
  if (buf) LocalFree(buf);
  // When nothing but line breaks and spaces is found, npos + 1 wraps to 0, so the whole text goes
  // and the number below stands in.
  text.erase(text.find_last_not_of("\r\n ") + 1);
  if (text.empty()) text = "error " + std::to_string(code);
  return text;
}

DWORD writeFully(HANDLE h, std::string_view bytes) {
  constexpr std::size_t kMaxWrite = std::size_t{1} << 30;
  while (!bytes.empty()) {
    DWORD written = 0;
    const auto n = static_cast<DWORD>(bytes.size() < kMaxWrite ? bytes.size() : kMaxWrite);
    if (!WriteFile(h, bytes.data(), n, &written, nullptr)) return GetLastError();
    if (written == 0) return ERROR_WRITE_FAULT;
    bytes.remove_prefix(written);
  }
  return ERROR_SUCCESS;
}

Error lastError(const std::string& what, DWORD code) {
  return callError(what, static_cast<int>(code), systemMessage(code));
}

std::wstring extendedPath(std::string_view path) {
  std::wstring w = wide(path);
  if (w.empty()) SetLastError(ERROR_PATH_NOT_FOUND);
  if (w.empty() || w.starts_with(L"\\\\?\\")) return w;
  std::optional<std::wstring> full = filled(
      [&](wchar_t* buf, DWORD size) { return GetFullPathNameW(w.c_str(), size, buf, nullptr); });
  if (!full) return {};
  // "\\.\" names a device; it has no long form to give.
  if (full->starts_with(L"\\\\.\\")) return *full;
  // \\server\share becomes \\?\UNC\server\share: the prefix replaces the two leading backslashes.
  if (full->starts_with(L"\\\\")) return L"\\\\?\\UNC\\" + full->substr(2);
  return L"\\\\?\\" + *full;
}

}  // namespace heftscan::win32
