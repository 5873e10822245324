#include "platform/filesystem.h"

#include <cwchar>

#include "platform/utf16.h"
#include "platform/win32.h"

namespace heftscan {

namespace {

using win32::lastError;

bool isDotOrDotDot(const wchar_t* n) {
  return n[0] == L'.' && (n[1] == 0 || (n[1] == L'.' && n[2] == 0));
}

// Symbolic links and junctions name another place; they are never followed.
// Other reparse points (cloud placeholders, deduplicated files) hold their
// own content and count as what they are.
bool isLink(const WIN32_FIND_DATAW& fd) {
  return (fd.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) && IsReparseTagNameSurrogate(fd.dwReserved0);
}

class Win32FileSystem final : public FileSystem {
 public:
  Status listDir(const std::string& path, Listing& out) override {
    out.clear();
    std::wstring pattern = win32::extendedPath(path);
    if (pattern.empty()) return lastError("open " + path, path.empty() ? ERROR_PATH_NOT_FOUND : GetLastError());
    if (pattern.back() != L'\\') pattern.push_back(L'\\');
    pattern.push_back(L'*');
    WIN32_FIND_DATAW fd;
    // The listing carries each entry's size and kind: no query per file.
    const HANDLE h = FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &fd, FindExSearchNameMatch,
                                      nullptr, FIND_FIRST_EX_LARGE_FETCH);
    if (h == INVALID_HANDLE_VALUE) {
      const DWORD err = GetLastError();
      // Nothing matched: a drive's root has no "." or "..", so it can be empty.
      if (err == ERROR_FILE_NOT_FOUND) {
        pattern.pop_back();
        const DWORD a = GetFileAttributesW(pattern.c_str());
        if (a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY)) {
          out.finish();
          return Ok{};
        }
      }
      return lastError("open " + path, err);
    }
    std::string name;
    do {
      if (isDotOrDotDot(fd.cFileName)) continue;
      name.clear();
      appendUtf16AsUtf8(fd.cFileName, std::wcslen(fd.cFileName), name);
      if ((fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) && !isLink(fd)) {
        out.add(name, 0, true);
      } else {
        const std::uint64_t size = (std::uint64_t{fd.nFileSizeHigh} << 32) | fd.nFileSizeLow;
        out.add(name, static_cast<std::int64_t>(size), false);
      }
    } while (FindNextFileW(h, &fd));
    const DWORD err = GetLastError();
    FindClose(h);
    if (err != ERROR_NO_MORE_FILES) {
      out.clear();
      return lastError("readdir " + path, err);
    }
    out.finish();
    return Ok{};
  }

  PathStatus status(const std::string& path) override {
    const std::wstring full = win32::extendedPath(path);
    if (full.empty()) return PathStatus::Error;
    // Opened, not just looked up, so that a link is followed to its target.
    const HANDLE h = CreateFileW(full.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                 nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h != INVALID_HANDLE_VALUE) {
      CloseHandle(h);
      return PathStatus::Exists;
    }
    const DWORD err = GetLastError();
    return err == ERROR_FILE_NOT_FOUND || err == ERROR_PATH_NOT_FOUND ? PathStatus::Missing
                                                                       : PathStatus::Error;
  }
};

}  // namespace

FileSystem& realFileSystem() {
  static Win32FileSystem fs;
  return fs;
}

}  // namespace heftscan
