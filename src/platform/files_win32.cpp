#include "platform/files.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "platform/win32.h"

namespace heftscan {

namespace {

using win32::lastError;
using win32::narrow;

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
// ReadFile and WriteFile take a 32-bit count. Cast straight to DWORD, a size of 4 GiB would become
// 0; capped at 1 GiB it always fits.
constexpr std::size_t kMaxIo = std::size_t{1} << 30;

HANDLE handleOf(std::intptr_t h) { return reinterpret_cast<HANDLE>(h); }
std::intptr_t valueOf(HANDLE h) { return reinterpret_cast<std::intptr_t>(h); }

bool startsWith(const std::wstring& s, const wchar_t* prefix) { return s.rfind(prefix, 0) == 0; }

// Length of the part of an extended path that is never removed: "\\?\C:\",
// "\\?\UNC\server\share\" or "\\?\Volume{...}\".
std::size_t rootLength(const std::wstring& p) {
  // Tested before the plain prefix, which such a path also matches. The server name starts at
  // index 8: in \\?\UNC\srv\pub\x the backslashes found are at 11 and 15, so the root is 16 long.
  if (startsWith(p, L"\\\\?\\UNC\\")) {
    const std::size_t server = p.find(L'\\', 8);
    if (server == std::wstring::npos) return p.size();
    const std::size_t share = p.find(L'\\', server + 1);
    return share == std::wstring::npos ? p.size() : share + 1;
  }
  if (startsWith(p, L"\\\\?\\")) {
    const std::size_t end = p.find(L'\\', 4);
    return end == std::wstring::npos ? p.size() : end + 1;
  }
  return 0;
}

// The folder holding `p`; `p` itself at the root.
std::wstring parentOf(const std::wstring& p) {
  const std::size_t root = rootLength(p);
  std::size_t end = p.size();
  while (end > root && p[end - 1] == L'\\') --end;
  if (end <= root) return p.substr(0, root);
  const std::size_t cut = p.rfind(L'\\', end - 1);
  if (cut == std::wstring::npos || cut + 1 <= root) return p.substr(0, root);
  return p.substr(0, cut);
}

// How an extended path reads in an error text: "C:\dir", "\\server\share\dir".
std::string shown(const std::wstring& p) {
  if (startsWith(p, L"\\\\?\\UNC\\")) return "\\\\" + narrow(p.data() + 8, p.size() - 8);
  if (startsWith(p, L"\\\\?\\")) return narrow(p.data() + 4, p.size() - 4);
  return narrow(p);
}

DWORD attributesOf(const std::wstring& p) { return GetFileAttributesW(p.c_str()); }

bool isDir(const std::wstring& p) {
  const DWORD a = attributesOf(p);
  return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
}

Result<std::wstring> extended(const std::string& path, const char* call) {
  std::wstring full = win32::extendedPath(path);
  // An empty path gets a fixed code, so its error does not depend on what GetLastError happens to
  // hold.
  if (full.empty()) return lastError(std::string(call) + " " + path, path.empty() ? ERROR_PATH_NOT_FOUND : GetLastError());
  return full;
}

// The file a symbolic link (or a chain of them) ends at. A file that is not
// a link, or a link whose target is missing, is itself the one to write.
std::wstring finalPath(const std::wstring& p) {
  const DWORD a = attributesOf(p);
  if (a == INVALID_FILE_ATTRIBUTES || !(a & FILE_ATTRIBUTE_REPARSE_POINT)) return p;
  // Asking for the name needs no access rights. Backup semantics let a directory be opened too,
  // and without FILE_FLAG_OPEN_REPARSE_POINT Windows follows the whole chain itself.
  const HANDLE h = CreateFileW(p.c_str(), 0, kShareAll, nullptr, OPEN_EXISTING,
                               FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return p;
  std::vector<wchar_t> buf(MAX_PATH);
  std::wstring out = p;
  for (;;) {
    const DWORD n = GetFinalPathNameByHandleW(h, buf.data(), static_cast<DWORD>(buf.size()),
                                              FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (n == 0) break;
    // On success n leaves out the terminator; when the buffer is too small, n is the size needed
    // with it. Comparing with the buffer's size tells the two apart. A failure keeps p.
    if (n < buf.size()) {
      out.assign(buf.data(), n);
      break;
    }
    buf.resize(n + 1);
  }
  CloseHandle(h);
  return out;
}

// A process that started this long after a temporary was made cannot be
// the one that made it. Generous, since some file systems keep coarse times.
constexpr ULONGLONG kReuseMargin = 2ull * 10000000ull;  // in 100 ns units

ULONGLONG ticksOf(const FILETIME& t) {
  return (ULONGLONG{t.dwHighDateTime} << 32) | t.dwLowDateTime;
}

// Whether the process `pid` is proven to have ended since it made a file at
// `made`: no such process, one that has exited, or one that started after
// the file was made, so its id was reused. One that cannot be queried lives.
bool processIsGone(std::uint64_t pid, const FILETIME& made) {
  if (pid == GetCurrentProcessId() || pid > MAXDWORD) return false;
  const HANDLE h = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(pid));
  if (!h) return GetLastError() == ERROR_INVALID_PARAMETER;
  bool gone = false;
  DWORD code = 0;
  FILETIME started, exited, kernel, user;
  if (GetExitCodeProcess(h, &code) && code != STILL_ACTIVE) {
    gone = true;
  } else if (ticksOf(made) != 0 && GetProcessTimes(h, &started, &exited, &kernel, &user)) {
    gone = ticksOf(started) > ticksOf(made) + kReuseMargin;
  }
  CloseHandle(h);
  return gone;
}

// Removes the plain files in `dir` that are temporaries for `base` made here
// by processes that have ended. Best effort: a failure leaves them, and a
// temporary still open in its writer cannot be deleted at all.
void removeDeadTemps(const std::wstring& dir, const std::wstring& base) {
  const std::wstring prefix = dir + (dir.back() == L'\\' ? L"" : L"\\");
  WIN32_FIND_DATAW found;
  const std::wstring pattern = prefix + L"." + base + L".tmp-*";
  const HANDLE h = FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &found, FindExSearchNameMatch,
                                    nullptr, 0);
  if (h == INVALID_HANDLE_VALUE) return;
  const std::string narrowBase = narrow(base);
  std::vector<std::wstring> dead;
  do {
    if (found.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT))
      continue;
    const std::optional<std::uint64_t> owner = tempFileOwner(narrow(found.cFileName), narrowBase);
    if (owner && processIsGone(*owner, found.ftCreationTime)) dead.emplace_back(found.cFileName);
  } while (FindNextFileW(h, &found));
  FindClose(h);
  for (const std::wstring& name : dead) DeleteFileW((prefix + name).c_str());
}

Status writeAll(HANDLE h, std::string_view bytes, const std::string& path) {
  while (!bytes.empty()) {
    DWORD written = 0;
    const auto n = static_cast<DWORD>(std::min(bytes.size(), kMaxIo));
    if (!WriteFile(h, bytes.data(), n, &written, nullptr)) return lastError("write " + path);
    // Success with nothing written would otherwise repeat forever.
    if (written == 0) return lastError("write " + path, ERROR_WRITE_FAULT);
    bytes.remove_prefix(written);
  }
  return Ok{};
}

}  // namespace

std::string processSpace() {
  wchar_t name[MAX_COMPUTERNAME_LENGTH + 1];
  DWORD size = MAX_COMPUTERNAME_LENGTH + 1;
  return GetComputerNameW(name, &size) ? narrow(name, size) : std::string();
}

Status makeDirs(const std::string& dir, unsigned) {
  if (dir.empty()) return Ok{};
  Result<std::wstring> full = extended(dir, "mkdir");
  if (!full) return full.error();
  if (isDir(full.value())) return Ok{};
  // Climb to the deepest ancestor that exists, then create downwards.
  std::vector<std::wstring> missing;
  for (std::wstring p = full.value();;) {
    const DWORD a = attributesOf(p);
    if (a != INVALID_FILE_ATTRIBUTES) {
      if (!(a & FILE_ATTRIBUTE_DIRECTORY)) return lastError("mkdir " + shown(p), ERROR_DIRECTORY);
      break;
    }
    missing.push_back(p);
    std::wstring up = parentOf(p);
    if (up == p) break;
    p = std::move(up);
  }
  for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
    if (!CreateDirectoryW(it->c_str(), nullptr)) {
      // Saved before isDir, whose own call can change the last error. A directory that someone
      // else made meanwhile counts as success.
      const DWORD err = GetLastError();
      if (!isDir(*it)) return lastError("mkdir " + shown(*it), err);
    }
  }
  return Ok{};
}

Result<InputFile> InputFile::open(const std::string& path) {
  Result<std::wstring> full = extended(path, "open");
  if (!full) return full.error();
  const HANDLE h = CreateFileW(full.value().c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING,
                               FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  if (h == INVALID_HANDLE_VALUE) return lastError("open " + path);
  return InputFile(valueOf(h), path);
}

InputFile::InputFile(InputFile&& o) noexcept : fd_(o.fd_), path_(std::move(o.path_)) { o.fd_ = -1; }

InputFile& InputFile::operator=(InputFile&& o) noexcept {
  if (this != &o) {
    if (fd_ != -1) CloseHandle(handleOf(fd_));
    fd_ = o.fd_;
    path_ = std::move(o.path_);
    o.fd_ = -1;
  }
  return *this;
}

InputFile::~InputFile() {
  if (fd_ != -1) CloseHandle(handleOf(fd_));
}

Result<std::size_t> InputFile::read(char* buf, std::size_t cap) {
  DWORD got = 0;
  if (!ReadFile(handleOf(fd_), buf, static_cast<DWORD>(std::min(cap, kMaxIo)), &got, nullptr)) {
    // The writing end of a pipe has closed: that is its end.
    if (GetLastError() == ERROR_BROKEN_PIPE) return std::size_t{0};
    return lastError("read " + path_);
  }
  return static_cast<std::size_t>(got);
}

Result<FileReplacer> FileReplacer::begin(const std::string& path) {
  Result<std::wstring> full = extended(path, "open");
  if (!full) return full.error();
  FileReplacer r;

  // A device ("NUL", "\\.\pipe\name") cannot be renamed over.
  if (startsWith(full.value(), L"\\\\.\\")) {
    const HANDLE h = CreateFileW(full.value().c_str(), GENERIC_WRITE, kShareAll, nullptr,
                                 OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return lastError("open " + path);
    r.fd_ = valueOf(h);
    r.target_ = path;
    r.writePath_ = path;
    return r;
  }

  const std::wstring target = finalPath(full.value());
  r.target_ = narrow(target);
  const std::wstring dir = parentOf(target);
  const std::size_t cut = target.rfind(L'\\');
  const std::wstring base = cut == std::wstring::npos ? target : target.substr(cut + 1);
  removeDeadTemps(dir, base);
  for (int attempt = 0;; ++attempt) {
    const std::wstring temp = dir + (dir.back() == L'\\' ? L"" : L"\\") +
                              win32::wide(tempFileName(narrow(base), GetCurrentProcessId()));
    const HANDLE h = CreateFileW(temp.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW,
                                 FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h != INVALID_HANDLE_VALUE) {
      r.fd_ = valueOf(h);
      r.kind_ = Kind::Named;
      r.tempPath_ = narrow(temp);
      r.writePath_ = shown(temp);
      break;
    }
    const DWORD err = GetLastError();
    if (err != ERROR_FILE_EXISTS || attempt == 100) return lastError("open " + shown(temp), err);
  }
  return r;
}

// The handle goes first: the temporary's does not share deletion, so DeleteFileW would fail while
// it was open.
void FileReplacer::abandon() {
  if (fd_ != -1) CloseHandle(handleOf(fd_));
  fd_ = -1;
  if (!committed_ && !tempPath_.empty()) DeleteFileW(win32::wide(tempPath_).c_str());
}

Status FileReplacer::write(std::string_view bytes) {
  if (fd_ == -1) return lastError("write " + writePath_, ERROR_INVALID_HANDLE);
  return writeAll(handleOf(fd_), bytes, writePath_);
}

Status FileReplacer::commit() {
  if (fd_ == -1) return lastError("close " + writePath_, ERROR_INVALID_HANDLE);
  if (inPlace()) {
    CloseHandle(handleOf(fd_));
    fd_ = -1;
    committed_ = true;
    return Ok{};
  }
  Status result = Ok{};
  // Flush, close, move, in that order: the contents must be on disk before the name changes, and
  // the open handle would block the move. CloseHandle stands first in its condition so that it
  // also runs after a failed flush, whose error is then kept.
  if (!FlushFileBuffers(handleOf(fd_))) result = lastError("flush " + writePath_);
  if (!CloseHandle(handleOf(fd_)) && result) result = lastError("close " + writePath_);
  fd_ = -1;
  const std::wstring from = win32::wide(tempPath_), to = win32::wide(target_);
  // Without MOVEFILE_REPLACE_EXISTING an existing target would make this fail.
  // MOVEFILE_WRITE_THROUGH holds back the return until the move is on disk.
  if (result && !MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
    result = lastError("rename " + writePath_ + " " + shown(to));
  if (!result) {
    abandon();
    return result;
  }
  committed_ = true;
  return Ok{};
}

}  // namespace heftscan
