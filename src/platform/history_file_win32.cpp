#include "platform/history_file.h"

#include <algorithm>
#include <optional>
#include <utility>
#include <vector>

#include "common/path.h"
#include "platform/win32.h"

namespace heftscan {

namespace {

using win32::handleOf;
using win32::kShareAll;
using win32::lastError;
using win32::narrow;
using win32::ticksOf;
using win32::valueOf;
using win32::wide;

constexpr std::size_t kMaxIo = std::size_t{1} << 30;

// How an extended path reads in an error text: "C:\dir", "\\server\share\dir".
std::string shown(std::string_view p) {
  if (p.starts_with("\\\\?\\UNC\\")) return "\\\\" + std::string(p.substr(8));
  if (p.starts_with("\\\\?\\")) return std::string(p.substr(4));
  return std::string(p);
}

// The attributes of `p`, or 0 when it cannot be asked (a missing file, say).
DWORD attributesOf(const std::string& p) {
  const DWORD a = GetFileAttributesW(wide(p).c_str());
  return a == INVALID_FILE_ATTRIBUTES ? 0 : a;
}

Result<std::wstring> extended(const std::string& path, const char* call) {
  std::wstring full = win32::extendedPath(path);
  if (full.empty()) return lastError(std::string(call) + " " + path);
  return full;
}

// The file a symbolic link (or a chain of them) ends at. A file that is not
// a link, or a link whose target is missing, is itself the one to write.
std::wstring finalPath(const std::wstring& p) {
  const DWORD a = GetFileAttributesW(p.c_str());
  if (a == INVALID_FILE_ATTRIBUTES || !(a & FILE_ATTRIBUTE_REPARSE_POINT)) return p;
  const HANDLE h = CreateFileW(p.c_str(), 0, kShareAll, nullptr, OPEN_EXISTING,
                               FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return p;
  const std::optional<std::wstring> target = win32::filled([h](wchar_t* buf, DWORD size) {
    return GetFinalPathNameByHandleW(h, buf, size, FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
  });
  CloseHandle(h);
  return target.value_or(p);
}

// A process that started this long after a temporary was made cannot be
// the one that made it. Generous, since some file systems keep coarse times.
constexpr ULONGLONG kReuseMargin = 2ull * 10000000ull;  // in 100 ns units

// Whether the process `pid` is proven to have ended since it made a file at
// `made`: no such process, one that has exited, or one that started after
// the file was made, so its id was reused. One that cannot be queried lives.
bool processIsGone(std::uint64_t pid, const FILETIME& made) {
  if (pid == GetCurrentProcessId() || pid > MAXDWORD) return false;
  const HANDLE h = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(pid));
  if (!h) return GetLastError() == ERROR_INVALID_PARAMETER;
  DWORD code = 0;
  FILETIME started, exited, kernel, user;
  const bool gone = (GetExitCodeProcess(h, &code) && code != STILL_ACTIVE) ||
                    (ticksOf(made) != 0 && GetProcessTimes(h, &started, &exited, &kernel, &user) &&
                     ticksOf(started) > ticksOf(made) + kReuseMargin);
  CloseHandle(h);
  return gone;
}

// Removes the plain files in `dir` that are temporaries for `base` made here
// by processes that have ended. Best effort: a failure leaves them, and a
// temporary still open in its writer cannot be deleted at all.
void removeDeadTemps(const std::string& dir, std::string_view base) {
  WIN32_FIND_DATAW found;
  const std::wstring pattern = wide(joinPath(dir, std::string(".").append(base).append(".tmp-*")));
  const HANDLE h = FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &found, FindExSearchNameMatch,
                                    nullptr, 0);
  if (h == INVALID_HANDLE_VALUE) return;
  std::vector<std::string> dead;
  do {
    if (found.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT))
      continue;
    const std::string name = narrow(found.cFileName);
    const std::optional<std::uint64_t> owner = tempFileOwner(name, base);
    if (owner && processIsGone(*owner, found.ftCreationTime)) dead.push_back(joinPath(dir, name));
  } while (FindNextFileW(h, &found));
  FindClose(h);
  for (const std::string& path : dead) DeleteFileW(wide(path).c_str());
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
  // Climb to the deepest ancestor that exists, then create downwards.
  std::vector<std::string> missing;
  for (std::string p = narrow(full.value());;) {
    const DWORD a = attributesOf(p);
    if (a != 0) {
      if (!(a & FILE_ATTRIBUTE_DIRECTORY)) return lastError("mkdir " + shown(p), ERROR_DIRECTORY);
      break;
    }
    missing.push_back(p);
    std::string up = parentDir(p);
    if (up == p) break;
    p = std::move(up);
  }
  for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
    if (CreateDirectoryW(wide(*it).c_str(), nullptr)) continue;
    const DWORD err = GetLastError();
    if (!(attributesOf(*it) & FILE_ATTRIBUTE_DIRECTORY))
      return lastError("mkdir " + shown(*it), err);
  }
  return Ok{};
}

bool isMissing(const Error& e) {
  return !e.Refused && (e.Code == ERROR_FILE_NOT_FOUND || e.Code == ERROR_PATH_NOT_FOUND);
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
    fd_ = std::exchange(o.fd_, -1);
    path_ = std::move(o.path_);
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
  if (full.value().starts_with(L"\\\\.\\")) {
    const HANDLE h = CreateFileW(full.value().c_str(), GENERIC_WRITE, kShareAll, nullptr,
                                 OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return lastError("open " + path);
    r.fd_ = valueOf(h);
    r.target_ = path;
    r.writePath_ = path;
    return r;
  }

  r.target_ = narrow(finalPath(full.value()));
  const std::string dir = parentDir(r.target_);
  const std::string_view base = lastElement(r.target_);
  removeDeadTemps(dir, base);
  for (int attempt = 0;; ++attempt) {
    const std::string temp = joinPath(dir, tempFileName(base, GetCurrentProcessId()));
    const HANDLE h = CreateFileW(wide(temp).c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                 CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h != INVALID_HANDLE_VALUE) {
      r.fd_ = valueOf(h);
      r.kind_ = Kind::Named;
      r.tempPath_ = temp;
      r.writePath_ = shown(temp);
      break;
    }
    const DWORD err = GetLastError();
    if (err != ERROR_FILE_EXISTS || attempt == 100) return lastError("open " + shown(temp), err);
  }
  return r;
}

void FileReplacer::abandon() {
  if (fd_ != -1) CloseHandle(handleOf(std::exchange(fd_, -1)));
  if (!committed_ && !tempPath_.empty()) DeleteFileW(wide(tempPath_).c_str());
}

Status FileReplacer::write(std::string_view bytes) {
  if (fd_ == -1) return lastError("write " + writePath_, ERROR_INVALID_HANDLE);
  if (const DWORD code = win32::writeFully(handleOf(fd_), bytes)) return lastError("write " + writePath_, code);
  return Ok{};
}

Status FileReplacer::commit() {
  if (fd_ == -1) return lastError("close " + writePath_, ERROR_INVALID_HANDLE);
  const HANDLE h = handleOf(std::exchange(fd_, -1));
  if (inPlace()) {
    CloseHandle(h);
    committed_ = true;
    return Ok{};
  }
  Status result = Ok{};
  if (!FlushFileBuffers(h)) result = lastError("flush " + writePath_);
  if (!CloseHandle(h) && result) result = lastError("close " + writePath_);
  if (result && !MoveFileExW(wide(tempPath_).c_str(), wide(target_).c_str(),
                             MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
    result = lastError("rename " + writePath_ + " " + shown(target_));
  committed_ = result.ok();
  if (!result) abandon();
  return result;
}

}  // namespace heftscan
