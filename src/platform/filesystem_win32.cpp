// The Windows listing. A handle is a real directory handle, and each
// directory opens below its parent's handle one name at a time with
// NtCreateFile, the reparse point itself opened rather than what it names:
// no element of a path is resolved twice, and a folder swapped for a link
// mid-walk is refused, never entered. The listing reads that same handle,
// whose entries carry their size and attributes, so no file is asked about
// on its own.
#include "platform/filesystem.h"

#include <cstdint>

#include "common/text.h"
#include "platform/win32.h"

#include <winternl.h>  // needs windows.h first

namespace heftscan {

namespace {

using win32::lastError;

// Each held directory costs one system handle, of which a process has
// millions; this many keeps the walk's share small.
constexpr std::size_t kOpenDirBudget = 4096;
// What one listing call fills: the most a network file system returns at once.
constexpr std::size_t kListBufferBytes = 64 * 1024;

// What a UNICODE_STRING can hold.
constexpr std::size_t kMaxNameUnits = 0x7FFF;
// Not in every SDK's headers.
constexpr DWORD kErrorStoppedOnSymlink = 681;

constexpr ACCESS_MASK kDirAccess = FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES | SYNCHRONIZE;
using win32::kShareAll;

HANDLE handleOf(DirHandle d) { return win32::handleOf(d.Value); }
DirHandle dirOf(HANDLE h) { return DirHandle{win32::valueOf(h)}; }

bool isDotOrDotDot(const wchar_t* n, std::size_t len) {
  return n[0] == L'.' && (len == 1 || (len == 2 && n[1] == L'.'));
}

Error openError(std::string_view rel, DWORD err) {
  Error e = lastError("open " + std::string(rel), err);
  e.OutOfHandles = err == ERROR_NO_SYSTEM_RESOURCES || err == ERROR_TOO_MANY_OPEN_FILES;
  return e;
}

// The one name `name` below the open directory `parent`, as the directory
// itself even when it is a reparse point. A Win32 error code on failure.
DWORD openBelow(HANDLE parent, std::wstring& name, HANDLE& out) {
  const auto bytes = static_cast<USHORT>(name.size() * sizeof(wchar_t));
  UNICODE_STRING us{bytes, bytes, name.data()};
  OBJECT_ATTRIBUTES oa;
  InitializeObjectAttributes(&oa, &us, OBJ_CASE_INSENSITIVE, parent, nullptr);
  IO_STATUS_BLOCK io;
  const NTSTATUS st = NtCreateFile(&out, kDirAccess, &oa, &io, nullptr, 0, kShareAll, FILE_OPEN,
                                   FILE_DIRECTORY_FILE | FILE_SYNCHRONOUS_IO_NONALERT | FILE_OPEN_REPARSE_POINT |
                                       FILE_OPEN_FOR_BACKUP_INTENT,
                                   nullptr, 0);
  return NT_SUCCESS(st) ? ERROR_SUCCESS : RtlNtStatusToDosError(st);
}

// ERROR_SUCCESS when the open directory `h` may be listed; else why not (a
// link, or no directory at all), `h` closed.
DWORD refused(HANDLE h) {
  FILE_ATTRIBUTE_TAG_INFO info;
  DWORD why = ERROR_SUCCESS;
  if (!GetFileInformationByHandleEx(h, FileAttributeTagInfo, &info, sizeof info))
    why = GetLastError();
  else if (!listedAsDirectory(info.FileAttributes, info.ReparseTag))
    why = info.FileAttributes & FILE_ATTRIBUTE_DIRECTORY ? kErrorStoppedOnSymlink : ERROR_DIRECTORY;
  if (why != ERROR_SUCCESS) CloseHandle(h);
  return why;
}

class Win32FileSystem final : public FileSystem {
 public:
  Result<DirHandle> openDir(DirHandle base, std::string_view rel) override {
    if (!base.valid()) {
      // The root as the user typed it: a link there is the user's choice, so
      // it is followed; nothing below it ever is.
      const std::wstring path = win32::extendedPath(rel);
      if (path.empty()) return openError(rel, GetLastError());
      const HANDLE root = CreateFileW(path.c_str(), kDirAccess, kShareAll, nullptr, OPEN_EXISTING,
                                      FILE_FLAG_BACKUP_SEMANTICS, nullptr);
      if (root == INVALID_HANDLE_VALUE) return openError(rel, GetLastError());
      if (const DWORD why = refused(root); why != ERROR_SUCCESS) return openError(rel, why);
      return dirOf(root);
    }
    // One element at a time, each below the last: NtCreateFile would follow
    // a link met inside a longer name.
    HANDLE at = handleOf(base);
    bool ours = false;
    std::string_view rest = rel;
    do {
      HANDLE next = INVALID_HANDLE_VALUE;
      const DWORD err = openElement(at, takeElement(rest), next);
      if (ours) CloseHandle(at);
      if (err != ERROR_SUCCESS) return openError(rel, err);
      at = next;
      ours = true;
    } while (!rest.empty());
    return dirOf(at);
  }

  void closeDir(DirHandle dir) override {
    if (dir.valid()) CloseHandle(handleOf(dir));
  }

  Result<ListEnd> listDir(DirHandle dir, std::string_view path, Listing& out, GiveUp giveUp) override {
    out.clear();
    const HANDLE h = handleOf(dir);
    FILE_INFO_BY_HANDLE_CLASS kind = FileFullDirectoryRestartInfo;
    for (;;) {
      if (out.added() > 0 && giveUp()) {
        out.clear();
        return ListEnd::GaveUp;
      }
      if (!GetFileInformationByHandleEx(h, kind, buffer_, sizeof buffer_)) {
        const DWORD err = GetLastError();
        // A drive's root has no "." or "..", so its first read can find nothing.
        if (err == ERROR_NO_MORE_FILES || (err == ERROR_FILE_NOT_FOUND && kind == FileFullDirectoryRestartInfo))
          break;
        out.clear();
        return lastError("list " + std::string(path), err);
      }
      kind = FileFullDirectoryInfo;
      for (std::size_t at = 0;;) {
        const auto* e = reinterpret_cast<const FILE_FULL_DIR_INFO*>(buffer_ + at);
        const std::size_t len = e->FileNameLength / sizeof(wchar_t);
        if (!isDotOrDotDot(e->FileName, len)) {
          name_.clear();
          appendUtf16AsUtf8(e->FileName, len, name_);
          // For a reparse point the listing gives its tag where the
          // extended attributes' size would be.
          const DWORD tag = e->FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT ? e->EaSize : 0;
          const bool isDir = listedAsDirectory(e->FileAttributes, tag);
          out.add(name_, isDir ? 0 : static_cast<std::int64_t>(e->EndOfFile.QuadPart), isDir);
        }
        if (e->NextEntryOffset == 0) break;
        at += e->NextEntryOffset;
      }
    }
    out.finish();
    return ListEnd::Complete;
  }

  std::size_t openDirBudget() override { return kOpenDirBudget; }

  Result<DirId> dirId(DirHandle dir) override {
    BY_HANDLE_FILE_INFORMATION info;
    if (!GetFileInformationByHandle(handleOf(dir), &info)) return lastError("GetFileInformationByHandle", GetLastError());
    return DirId{info.dwVolumeSerialNumber, std::uint64_t{info.nFileIndexHigh} << 32 | info.nFileIndexLow};
  }

  PathStatus status(const std::string& path) override {
    const std::wstring full = win32::extendedPath(path);
    if (full.empty()) return PathStatus::Error;
    // Opened, not only looked up, so that a link is followed to its target.
    const HANDLE h = CreateFileW(full.c_str(), 0, kShareAll, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS,
                                 nullptr);
    if (h != INVALID_HANDLE_VALUE) {
      CloseHandle(h);
      return PathStatus::Exists;
    }
    const DWORD err = GetLastError();
    return err == ERROR_FILE_NOT_FOUND || err == ERROR_PATH_NOT_FOUND ? PathStatus::Missing : PathStatus::Error;
  }

 private:
  // Opens the folder `name` below `parent` into `out`, or gives why not.
  DWORD openElement(HANDLE parent, std::string_view name, HANDLE& out) {
    wideName_.clear();
    appendUtf8AsUtf16(name, wideName_);
    // Neither names an entry, and ".." would climb out.
    if (wideName_.empty() || isDotOrDotDot(wideName_.data(), wideName_.size())) return ERROR_INVALID_NAME;
    if (wideName_.size() > kMaxNameUnits) return ERROR_FILENAME_EXCED_RANGE;
    if (const DWORD err = openBelow(parent, wideName_, out); err != ERROR_SUCCESS) return err;
    return refused(out);
  }

  // Reused from one open and one listing to the next. In the object itself,
  // which lives as long as the process.
  std::wstring wideName_;
  std::string name_;
  alignas(8) unsigned char buffer_[kListBufferBytes];
};

}  // namespace

bool listedAsDirectory(DWORD attributes, DWORD reparseTag) {
  if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) return false;
  if (!(attributes & FILE_ATTRIBUTE_REPARSE_POINT)) return true;
  // Symbolic links and junctions name another place and are never
  // followed. Other reparse points (cloud placeholders, say) hold their own
  // content and count as what they are. No tag at all is no real reparse
  // point but how Wine shows a Unix link: a link too.
  return reparseTag != 0 && !IsReparseTagNameSurrogate(reparseTag);
}

FileSystem& realFileSystem() {
  static Win32FileSystem fs;
  return fs;
}

}  // namespace heftscan
