/*
 * Makes, fills and removes a temporary folder for a test, and creates the kinds of directory link
 * that tests need. Paths come in as UTF-8 and are turned into extended wide paths before most
 * system calls, so deep trees can pass MAX_PATH. Links count as made only when a reparse point is
 * found at their place. Under Wine, a Unix shell makes the links, and finishes the removals, that
 * the Windows calls cannot; elsewhere the lookup of Wine's path functions fails and those steps do
 * nothing.
 */
#include "support/temp_tree.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <vector>

#include "platform/win32.h"
#include "support/dir_link_win32.h"

#include <winioctl.h>  // needs windows.h first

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
      // DeleteFileW refuses read-only files, so the attributes are reset first. The type test
      // below uses the attributes from the listing, which this call does not alter.
      SetFileAttributesW(p.c_str(), FILE_ATTRIBUTE_NORMAL);
      // A link to a directory carries both flags. It is not entered, so the contents of its target
      // survive.
      const bool isDir = (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) &&
                         !(fd.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT);
      if (isDir) {
        removeAll(p);
      } else if (!DeleteFileW(p.c_str())) {
        RemoveDirectoryW(p.c_str());  // a link to a directory
      }
    } while (FindNextFileW(h, &fd));
    // The search handle must be closed first, as an open one keeps the folder in use and the
    // removal below would not complete.
    FindClose(h);
  }
  RemoveDirectoryW(dir.c_str());
}

// Wine's own ways between its paths and the Unix ones below them; null
// elsewhere.
using UnixNameOf = char*(CDECL*)(const wchar_t*);
using DosNameOf = wchar_t*(CDECL*)(const char*);
// GetProcAddress gives null when kernel32 lacks the export; callers take that as "not under Wine".
UnixNameOf wineUnixNameOf() {
  return reinterpret_cast<UnixNameOf>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32"), "wine_get_unix_file_name")));
}
DosNameOf wineDosNameOf() {
  return reinterpret_cast<DosNameOf>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32"), "wine_get_dos_file_name")));
}

// `path`'s Unix name under Wine, quoted for the shell; empty elsewhere, or
// when it cannot be quoted simply.
std::string unixQuoted(const std::string& path) {
  const UnixNameOf unixNameOf = wineUnixNameOf();
  if (!unixNameOf) return {};
  char* name = unixNameOf(extendedPath(path).c_str());
  if (!name) return {};
  std::string out = name;
  // Wine allocates the returned name on the process heap and leaves it to the caller to free.
  HeapFree(GetProcessHeap(), 0, name);
  // A single quote would end the shell quoting. A double quote or backslash would disturb the
  // double-quoted command line that runUnixShell puts around the script.
  if (out.find_first_of("'\"\\") != std::string::npos) return {};
  return "'" + out + "'";
}

// Runs `script` with the Unix shell below Wine and waits for it; its exit
// status, or -1 when not under Wine or it did not run. Wine gives no handle
// to a Unix process, so the script leaves its status in a file.
int runUnixShell(const std::string& script) {
  static std::atomic<unsigned> counter{0};
  const DosNameOf dosNameOf = wineDosNameOf();
  if (!dosNameOf) return -1;
  wchar_t* shell = dosNameOf("/bin/sh");
  if (!shell) return -1;
  std::wstring temp(MAX_PATH + 1, L'\0');
  temp.resize(GetTempPathW(static_cast<DWORD>(temp.size()), temp.data()));
  // Process id and counter give each call its own marker, also when several test processes run at
  // once. GetTempPathW's result ends in a backslash, so the name is appended directly.
  const std::string marker = narrow(temp) + "heftscan-unix-" + std::to_string(GetCurrentProcessId()) + "-" +
                             std::to_string(counter.fetch_add(1));
  const std::string markerUnix = unixQuoted(marker);
  if (markerUnix.empty()) {
    HeapFree(GetProcessHeap(), 0, shell);
    return -1;
  }
  // The parentheses keep an `exit` in the script from skipping the echo. The status goes to a
  // ".part" file that is renamed when complete, so the loop below cannot find a marker that is
  // still empty.
  std::wstring cmd = L"sh -c \"" +
                     win32::wide("(" + script + "); echo $? > " + markerUnix + ".part && mv " + markerUnix +
                                 ".part " + markerUnix) +
                     L"\"";
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  const BOOL started = CreateProcessW(shell, cmd.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi);
  HeapFree(GetProcessHeap(), 0, shell);
  if (!started) return -1;
  // Either handle may be null for a Unix process.
  if (pi.hProcess) CloseHandle(pi.hProcess);
  if (pi.hThread) CloseHandle(pi.hThread);
  const std::wstring markerPath = extendedPath(marker);
  // Polls every 10 ms, up to 3000 times, so for about 30 seconds. If no marker has appeared by
  // then, opening it fails and the result is -1.
  for (int i = 0; i < 3000 && GetFileAttributesW(markerPath.c_str()) == INVALID_FILE_ATTRIBUTES; ++i) Sleep(10);
  std::string status;
  const HANDLE h = CreateFileW(markerPath.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                               OPEN_EXISTING, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) return -1;
  char buf[16];
  DWORD got = 0;
  if (ReadFile(h, buf, sizeof buf, &got, nullptr)) status.assign(buf, got);
  CloseHandle(h);
  DeleteFileW(markerPath.c_str());
  // The file holds the number and a newline, at which atoi stops: "0\n" gives 0.
  return status.empty() ? -1 : std::atoi(status.c_str());
}

bool isReparsePoint(const std::string& path) {
  const DWORD a = GetFileAttributesW(extendedPath(path).c_str());
  // INVALID_FILE_ATTRIBUTES has all bits set, so without the first test a missing path would pass
  // as a reparse point.
  return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_REPARSE_POINT);
}

bool makeJunction(const std::string& link, const std::string& target) {
  const std::wstring at = extendedPath(link);
  const std::wstring to = extendedPath(target).substr(4);  // without "\\?\"
  const std::wstring substitute = L"\\??\\" + to;
  // A mount point's reparse data: tag, data length, reserved, then the
  // offsets and lengths of the two names that follow, each ended by a zero.
  const auto subBytes = static_cast<WORD>(substitute.size() * sizeof(wchar_t));
  const auto printBytes = static_cast<WORD>(to.size() * sizeof(wchar_t));
  // The 8 is the four name fields, each 2 a terminating zero. For the target C:\t, `substitute`
  // has 8 characters (16 bytes) and `to` has 4 (8 bytes), so this is 8 + 16 + 2 + 8 + 2 = 36. The
  // buffer adds 8 bytes for tag, length and reserved field, 44 in all.
  const WORD dataBytes = static_cast<WORD>(8 + subBytes + 2 + printBytes + 2);
  std::vector<unsigned char> data(8 + std::size_t{dataBytes});
  const DWORD tag = IO_REPARSE_TAG_MOUNT_POINT;
  // In order: data length, reserved, then offset and length of each name, with offsets counted
  // from the start of the names. In the example that is 36, 0, 0, 16, 18, 8, and the second name
  // starts at byte 16 + 18 = 34 of the buffer.
  const WORD header[6] = {dataBytes, 0, 0, subBytes, static_cast<WORD>(subBytes + 2), printBytes};
  std::memcpy(data.data(), &tag, 4);
  std::memcpy(data.data() + 4, header, sizeof header);
  std::memcpy(data.data() + 16, substitute.c_str(), subBytes + 2u);
  std::memcpy(data.data() + 16 + subBytes + 2, to.c_str(), printBytes + 2u);
  // A junction is an empty folder with reparse data attached, so the folder comes first. If `link`
  // exists already, nothing is changed.
  if (!CreateDirectoryW(at.c_str(), nullptr)) return false;
  // Opening a folder takes FILE_FLAG_BACKUP_SEMANTICS; the other flag addresses the folder itself
  // and not what it may point to.
  const HANDLE h = CreateFileW(at.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                               FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  DWORD done = 0;
  const bool ok = h != INVALID_HANDLE_VALUE &&
                  DeviceIoControl(h, FSCTL_SET_REPARSE_POINT, data.data(), static_cast<DWORD>(data.size()), nullptr,
                                  0, &done, nullptr);
  if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
  // Leaves no ordinary folder behind where a link was asked for.
  if (!ok) RemoveDirectoryW(at.c_str());
  return ok && isReparsePoint(link);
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
    // For "\\?\C:\a\b" this passes at i = 8 and i = 10, making "\\?\C:\a" and then the whole path.
    // The end of the string counts as a separator, and failures for folders that exist are
    // ignored.
    if (i < full.size() && full[i] != L'\\') continue;
    CreateDirectoryW(full.substr(0, i).c_str(), nullptr);
  }
}

std::string parentOf(const std::string& p) {
  const auto s = p.rfind('\\');
  return s == std::string::npos ? std::string() : p.substr(0, s);
}

// Replaces an existing file. Nothing is shared, so other opens fail until the caller closes the
// handle.
HANDLE create(const std::string& p) {
  const HANDLE h = CreateFileW(extendedPath(p).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) throw std::runtime_error("cannot create " + p);
  return h;
}

void writeAll(HANDLE h, const char* data, std::size_t n) {
  // WriteFile may take fewer bytes than offered; the rest is offered again from where it stopped.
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
  // The system's temporary folder comes with a trailing backslash, which would otherwise be
  // doubled below.
  if (!base.empty() && base.back() == L'\\') base.pop_back();
  for (int attempt = 0; attempt < 100; ++attempt) {
    // The counter separates trees of one process, the process id separates concurrent processes,
    // and the tick count helps when an id is reused.
    const std::wstring dir = base + L"\\heftscan-test-" + std::to_wstring(GetCurrentProcessId()) +
                             L"-" + std::to_wstring(counter.fetch_add(1)) + L"-" +
                             std::to_wstring(GetTickCount64());
    // Fails if the folder exists, so success means this object alone made it. A failed attempt has
    // used up its counter value, and the next one tries a new name.
    if (CreateDirectoryW(dir.c_str(), nullptr)) {
      root_ = narrow(dir);
      return;
    }
  }
  throw std::runtime_error("cannot create a temporary folder");
}

const char* nameOf(DirLink kind) {
  switch (kind) {
    case DirLink::Junction:
      return "junction";
    case DirLink::Symlink:
      return "symbolic link";
    case DirLink::UnixSymlink:
      return "Unix symbolic link";
  }
  // Reached only for a value outside the enumerators.
  return "?";
}

bool makeDirLink(DirLink kind, const std::string& link, const std::string& target) {
  switch (kind) {
    case DirLink::Junction:
      return makeJunction(link, target);
    case DirLink::Symlink:
      // Wine's answers success and makes nothing: only what is there counts.
      return CreateSymbolicLinkW(extendedPath(link).c_str(), extendedPath(target).c_str(),
                                 SYMBOLIC_LINK_FLAG_DIRECTORY | SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE) &&
             isReparsePoint(link);
    case DirLink::UnixSymlink: {
      const std::string from = unixQuoted(target), at = unixQuoted(link);
      // Outside Wine both quoted names are empty, so this gives false without starting a shell.
      // The exit status alone does not suffice: the link must also be visible from the Windows
      // side.
      return !from.empty() && !at.empty() && runUnixShell("ln -s " + from + " " + at) == 0 && isReparsePoint(link);
    }
  }
  return false;
}

TempTree::~TempTree() {
  // The extended form lets the removal reach paths longer than MAX_PATH.
  removeAll(extendedPath(root_));
  // Wine can remove no Unix link to a folder, and lists none that dangles.
  // rm follows no link.
  if (GetFileAttributesW(extendedPath(root_).c_str()) != INVALID_FILE_ATTRIBUTES) {
    // Runs only if the root survived removeAll. Outside Wine the quoted name is empty and the
    // folder is left as it is.
    if (const std::string at = unixQuoted(root_); !at.empty()) runUnixShell("rm -rf " + at);
  }
}

std::string TempTree::path(const std::string& rel) const { return root_ + "\\" + native(rel); }

void TempTree::dir(const std::string& rel) const { mkdirs(path(rel)); }

void TempTree::file(const std::string& rel, std::int64_t size) const {
  const std::string p = path(rel);
  mkdirs(parentOf(p));
  const HANDLE h = create(p);
  // One block of up to 64 KiB is reused: 70000 bytes are written as 65536 and 4464. With size 0
  // the loop is skipped and the file stays empty.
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
  // Moving the file pointer and setting the end there gives the file its length without writing
  // its bytes from here.
  auto sizedFile = [fileBytes](const std::string& p) {
    const HANDLE h = create(p);
    LARGE_INTEGER size;
    size.QuadPart = fileBytes;
    SetFilePointerEx(h, size, nullptr, FILE_BEGIN);
    SetEndOfFile(h);
    CloseHandle(h);
  };
  // Unlike mkdirs, this throws when the folder exists, so `rel` must not already hold a chain of
  // the same name.
  auto subdir = [](const std::string& p) {
    if (!CreateDirectoryW(extendedPath(p).c_str(), nullptr)) throw std::runtime_error("cannot create " + p);
  };
  dir(rel);
  std::string deepest = path(rel);
  // The last pass only places a file: with 1 level, f.bin lands in `rel` and in its one child.
  for (int i = 0; i <= levels; ++i) {
    sizedFile(deepest + "\\f.bin");
    if (i == levels) break;
    deepest += "\\" + name;
    subdir(deepest);
  }
  // A fan of 3 makes 3 "s" folders, 9 "t" folders and 12 files; 0 leaves the chain bare.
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
  // Full sharing allows reading a file that another handle still has open for writing, if that
  // handle shares reading.
  const HANDLE h = CreateFileW(extendedPath(path(rel)).c_str(), GENERIC_READ,
                               FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                               OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  // A missing file and an empty one give the same result.
  if (h == INVALID_HANDLE_VALUE) return {};
  std::string out;
  char buf[65536];
  // At the end of the file ReadFile succeeds with 0 bytes, so the count has to be tested as well.
  DWORD got = 0;
  while (ReadFile(h, buf, sizeof buf, &got, nullptr) && got > 0) out.append(buf, got);
  CloseHandle(h);
  return out;
}

}  // namespace heftscan::testing
