#include "platform/win32.h"

#include <vector>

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
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' '))
    text.pop_back();
  if (text.empty()) text = "error " + std::to_string(code);
  return text;
}

Error lastError(const std::string& what, DWORD code) {
  return Error{static_cast<int>(code), what + ": " + systemMessage(code), false, what.size() + 2};
}

std::wstring extendedPath(std::string_view path) {
  std::wstring w = wide(path);
  if (w.rfind(L"\\\\?\\", 0) == 0) return w;
  if (w.empty()) return w;
  std::vector<wchar_t> buf(w.size() + MAX_PATH);
  for (;;) {
    const DWORD n = GetFullPathNameW(w.c_str(), static_cast<DWORD>(buf.size()), buf.data(), nullptr);
    if (n == 0) return {};
    if (n < buf.size()) {
      buf.resize(n);
      break;
    }
    buf.resize(n + 1);
  }
  std::wstring full(buf.begin(), buf.end());
  // "\\.\" names a device; it has no long form to give.
  if (full.rfind(L"\\\\.\\", 0) == 0) return full;
  if (full.rfind(L"\\\\", 0) == 0) return L"\\\\?\\UNC\\" + full.substr(2);
  return L"\\\\?\\" + full;
}

}  // namespace heftscan::win32
