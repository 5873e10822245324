#include "support/temp_tree.h"

#include <algorithm>
#include <atomic>
#include <stdexcept>
#include <vector>

#include "platform/win32.h"

namespace heftscan::testing {

namespace {

using win32::extendedPath;
using win32::narrow;

// Everything below `dir` (an extended path), then `dir` itself.
void removeAll(const std::wstring& dir) {
  WIN32_FIND_DATAW fd;
  const HANDLE h = FindFirstFileExW((dir + L"\\*").c_str(), FindExInfoBasic, &fd,
                                    FindExSearchNameMatch, nullptr, 0);
  if (h != INVALID_HANDLE_VALUE) {
    do {
      const std::wstring name = fd.cFileName;
      if (name == L"." || name == L"..") continue;
      const std::wstring p = dir + L"\\" + name;
      SetFileAttributesW(p.c_str(), FILE_ATTRIBUTE_NORMAL);
      const bool isDir = (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) &&
                         !(fd.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT);
      if (isDir) {
        removeAll(p);
      } else if (!DeleteFileW(p.c_str())) {
        RemoveDirectoryW(p.c_str());  // a link to a directory
      }
    } while (FindNextFileW(h, &fd));
    FindClose(h);
  }
  RemoveDirectoryW(dir.c_str());
}

std::string native(std::string rel) {
  for (char& c : rel)
    if (c == '/') c = '\\';
  return rel;
}

void mkdirs(const std::string& p) {
  const std::wstring full = extendedPath(p);
  // Past the "\\?\C:\" root, each separator ends one more folder.
  for (std::size_t i = 7; i <= full.size(); ++i) {
    if (i < full.size() && full[i] != L'\\') continue;
    CreateDirectoryW(full.substr(0, i).c_str(), nullptr);
  }
}

std::string parentOf(const std::string& p) {
  const auto s = p.rfind('\\');
  return s == std::string::npos ? std::string() : p.substr(0, s);
}

HANDLE create(const std::string& p) {
  const HANDLE h = CreateFileW(extendedPath(p).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) throw std::runtime_error("cannot create " + p);
  return h;
}

void writeAll(HANDLE h, const char* data, std::size_t n) {
  while (n > 0) {
    DWORD done = 0;
    if (!WriteFile(h, data, static_cast<DWORD>(n), &done, nullptr) || done == 0) break;
    data += done;
    n -= done;
  }
}

std::string systemTempDir() {
  std::wstring base(MAX_PATH + 1, L'\0');
  base.resize(GetTempPathW(static_cast<DWORD>(base.size()), base.data()));
  if (base.empty()) throw std::runtime_error("GetTempPathW failed");
  return narrow(base);
}

}  // namespace

TempTree::TempTree() : TempTree(systemTempDir()) {}

TempTree::TempTree(const std::string& utf8Base) {
  static std::atomic<unsigned> counter{0};
  std::wstring base = win32::wide(utf8Base);
  if (!base.empty() && base.back() == L'\\') base.pop_back();
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::wstring dir = base + L"\\heftscan-test-" + std::to_wstring(GetCurrentProcessId()) +
                             L"-" + std::to_wstring(counter.fetch_add(1)) + L"-" +
                             std::to_wstring(GetTickCount64());
    if (CreateDirectoryW(dir.c_str(), nullptr)) {
      root_ = narrow(dir);
      return;
    }
  }
  throw std::runtime_error("cannot create a temporary folder");
}

TempTree::~TempTree() { removeAll(extendedPath(root_)); }

std::string TempTree::path(const std::string& rel) const { return root_ + "\\" + native(rel); }

void TempTree::dir(const std::string& rel) const { mkdirs(path(rel)); }

void TempTree::file(const std::string& rel, std::int64_t size) const {
  const std::string p = path(rel);
  mkdirs(parentOf(p));
  const HANDLE h = create(p);
  const std::string chunk(static_cast<std::size_t>(std::min<std::int64_t>(size, 1 << 16)), 'x');
  for (std::int64_t left = size; left > 0;) {
    const auto n = static_cast<std::size_t>(std::min<std::int64_t>(left, static_cast<std::int64_t>(chunk.size())));
    writeAll(h, chunk.data(), n);
    left -= static_cast<std::int64_t>(n);
  }
  CloseHandle(h);
}

void TempTree::write(const std::string& rel, const std::string& content) const {
  const std::string p = path(rel);
  mkdirs(parentOf(p));
  const HANDLE h = create(p);
  writeAll(h, content.data(), content.size());
  CloseHandle(h);
}

std::string TempTree::chain(const std::string& rel, int levels, const std::string& name,
                            std::int64_t fileBytes, int fan) const {
  auto sizedFile = [fileBytes](const std::string& p) {
    const HANDLE h = create(p);
    LARGE_INTEGER size;
    size.QuadPart = fileBytes;
    SetFilePointerEx(h, size, nullptr, FILE_BEGIN);
    SetEndOfFile(h);
    CloseHandle(h);
  };
  auto subdir = [](const std::string& p) {
    if (!CreateDirectoryW(extendedPath(p).c_str(), nullptr)) throw std::runtime_error("cannot create " + p);
  };
  dir(rel);
  std::string deepest = path(rel);
  for (int i = 0; i <= levels; ++i) {
    sizedFile(deepest + "\\f.bin");
    if (i == levels) break;
    deepest += "\\" + name;
    subdir(deepest);
  }
  for (int i = 0; i < fan; ++i) {
    const std::string a = deepest + "\\s" + std::to_string(i);
    subdir(a);
    sizedFile(a + "\\f.bin");
    for (int j = 0; j < fan; ++j) {
      const std::string b = a + "\\t" + std::to_string(j);
      subdir(b);
      sizedFile(b + "\\f.bin");
    }
  }
  return deepest;
}

std::string TempTree::read(const std::string& rel) const {
  const HANDLE h = CreateFileW(extendedPath(path(rel)).c_str(), GENERIC_READ,
                               FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                               OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return {};
  std::string out;
  char buf[65536];
  DWORD got = 0;
  while (ReadFile(h, buf, sizeof buf, &got, nullptr) && got > 0) out.append(buf, got);
  CloseHandle(h);
  return out;
}

}  // namespace heftscan::testing
