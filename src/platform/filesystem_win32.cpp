// The Windows listing: FindFirstFileExW in its basic, large-fetch form,
// whose entries carry their size and attributes, so no file is asked about
// on its own. A handle is a slot holding the directory's absolute "\\?\"
// path, which any depth and any name can be joined to.
#include "platform/filesystem.h"

#include <cwchar>
#include <memory>
#include <vector>

#include "platform/filesystem_win32.h"
#include "platform/utf16.h"
#include "platform/win32.h"

namespace heftscan {

namespace {

using win32::lastError;

// Held directories keep only their path, so the budget is a matter of
// memory, not of system handles.
constexpr std::size_t kOpenDirBudget = 4096;

bool isDotOrDotDot(const wchar_t* n) {
  return n[0] == L'.' && (n[1] == 0 || (n[1] == L'.' && n[2] == 0));
}

struct Slot {
  std::wstring Path;  // absolute, "\\?\" form, no trailing separator past the root
  HANDLE Find = INVALID_HANDLE_VALUE;
  // The search's first entry, read when the directory was opened; null once
  // listed, or when the directory had no entry at all.
  std::unique_ptr<WIN32_FIND_DATAW> First;
  bool InUse = false;
};

class Win32FileSystem final : public FileSystem {
 public:
  Result<DirHandle> openDir(DirHandle base, std::string_view rel) override {
    std::wstring path;
    if (base.valid()) {
      path = slots_[static_cast<std::size_t>(base.Value)].Path;
      if (path.back() != L'\\') path.push_back(L'\\');
      const std::size_t from = path.size();
      appendUtf8AsUtf16(rel, path);
      // Under "\\?\" the system splits at backslashes only.
      for (std::size_t i = from; i < path.size(); ++i)
        if (path[i] == L'/') path[i] = L'\\';
    } else {
      path = win32::extendedPath(rel);
      if (path.empty()) return lastError("open " + std::string(rel), rel.empty() ? ERROR_PATH_NOT_FOUND : GetLastError());
    }
    auto first = std::make_unique<WIN32_FIND_DATAW>();
    std::wstring pattern = path;
    if (pattern.back() != L'\\') pattern.push_back(L'\\');
    pattern.push_back(L'*');
    const HANDLE find = FindFirstFileExW(pattern.c_str(), FindExInfoBasic, first.get(),
                                         FindExSearchNameMatch, nullptr, FIND_FIRST_EX_LARGE_FETCH);
    if (find == INVALID_HANDLE_VALUE) {
      const DWORD err = GetLastError();
      // Nothing matched: a drive's root has no "." or "..", so it can be empty.
      const DWORD a = err == ERROR_FILE_NOT_FOUND ? GetFileAttributesW(path.c_str()) : INVALID_FILE_ATTRIBUTES;
      if (a == INVALID_FILE_ATTRIBUTES || !(a & FILE_ATTRIBUTE_DIRECTORY)) {
        Error e = lastError("open " + std::string(rel), err);
        e.OutOfHandles = err == ERROR_NO_SYSTEM_RESOURCES || err == ERROR_TOO_MANY_OPEN_FILES;
        return e;
      }
      first.reset();
    }
    const std::size_t at = freeSlot();
    Slot& s = slots_[at];
    s.Path = std::move(path);
    s.Find = find;
    s.First = std::move(first);
    s.InUse = true;
    return DirHandle{static_cast<std::intptr_t>(at)};
  }

  void closeDir(DirHandle dir) override {
    if (!dir.valid()) return;
    const auto at = static_cast<std::size_t>(dir.Value);
    Slot& s = slots_[at];
    endSearch(s);
    std::wstring().swap(s.Path);
    s.InUse = false;
    free_.push_back(at);
  }

  Result<ListEnd> listDir(DirHandle dir, std::string_view path, Listing& out, GiveUp giveUp) override {
    out.clear();
    Slot& s = slots_[static_cast<std::size_t>(dir.Value)];
    if (!s.First) {
      endSearch(s);
      out.finish();
      return ListEnd::Complete;
    }
    WIN32_FIND_DATAW& fd = *s.First;
    std::string name;
    for (;;) {
      if (!isDotOrDotDot(fd.cFileName)) {
        name.clear();
        appendUtf16AsUtf8(fd.cFileName, std::wcslen(fd.cFileName), name);
        if (listedAsDirectory(fd.dwFileAttributes, fd.dwReserved0)) {
          out.add(name, 0, true);
        } else {
          const std::uint64_t size = (std::uint64_t{fd.nFileSizeHigh} << 32) | fd.nFileSizeLow;
          out.add(name, static_cast<std::int64_t>(size), false);
        }
      }
      if (out.added() > 0 && giveUp()) {
        endSearch(s);
        out.clear();
        return ListEnd::GaveUp;
      }
      if (!FindNextFileW(s.Find, &fd)) break;
    }
    const DWORD err = GetLastError();
    endSearch(s);
    if (err != ERROR_NO_MORE_FILES) {
      out.clear();
      return lastError("list " + std::string(path), err);
    }
    out.finish();
    return ListEnd::Complete;
  }

  std::size_t openDirBudget() override { return kOpenDirBudget; }

  PathStatus status(const std::string& path) override {
    const std::wstring full = win32::extendedPath(path);
    if (full.empty()) return PathStatus::Error;
    // Opened, not only looked up, so that a link is followed to its target.
    const HANDLE h = CreateFileW(full.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                 nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h != INVALID_HANDLE_VALUE) {
      CloseHandle(h);
      return PathStatus::Exists;
    }
    const DWORD err = GetLastError();
    return err == ERROR_FILE_NOT_FOUND || err == ERROR_PATH_NOT_FOUND ? PathStatus::Missing : PathStatus::Error;
  }

 private:
  std::size_t freeSlot() {
    if (!free_.empty()) {
      const std::size_t at = free_.back();
      free_.pop_back();
      return at;
    }
    slots_.emplace_back();
    return slots_.size() - 1;
  }

  static void endSearch(Slot& s) {
    if (s.Find != INVALID_HANDLE_VALUE) FindClose(s.Find);
    s.Find = INVALID_HANDLE_VALUE;
    s.First.reset();
  }

  std::vector<Slot> slots_;
  std::vector<std::size_t> free_;
};

}  // namespace

bool listedAsDirectory(DWORD attributes, DWORD reparseTag) {
  if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) return false;
  // Symbolic links and junctions name another place and are never
  // followed. Other reparse points (cloud placeholders, say) hold their own
  // content and count as what they are.
  return !(attributes & FILE_ATTRIBUTE_REPARSE_POINT) || !IsReparseTagNameSurrogate(reparseTag);
}

FileSystem& realFileSystem() {
  static Win32FileSystem fs;
  return fs;
}

}  // namespace heftscan
