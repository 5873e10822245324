#pragma once
// Whole files for the history: creating their folder, reading one in
// chunks, and replacing one so that it is always either the old content or
// the new. Every failure comes back as an Error whose text names the call
// and the path, then gives the system's message.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "common/result.h"

namespace heftscan {

// Creates `dir` and any missing parents with `mode` (before the umask; on
// Windows they inherit their parent's access rules instead). An existing
// directory is success; an existing non-directory is an error.
Status makeDirs(const std::string& dir, unsigned mode);

// A file opened for sequential reading; closed when the object dies.
class InputFile {
 public:
  // Opening never waits: a named pipe with no writer reads as empty.
  static Result<InputFile> open(const std::string& path);

  InputFile(InputFile&& o) noexcept;
  InputFile& operator=(InputFile&& o) noexcept;
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;
  ~InputFile();

  // Reads up to `cap` bytes into `buf`; 0 at the end of the file.
  Result<std::size_t> read(char* buf, std::size_t cap);

 private:
  InputFile(std::intptr_t fd, std::string path) : fd_(fd), path_(std::move(path)) {}
  std::intptr_t fd_ = -1;  // a descriptor, or a Windows HANDLE
  std::string path_;
};

// Replaces the file at `path`. When it is a regular file or missing, the new
// bytes go to a temporary file beside it, are flushed to disk, and the
// temporary is renamed over it on commit(): a failure at any point leaves
// the old file as it was. A symbolic link is followed, and the file it
// points to is the one replaced, so the link stays. An existing file keeps
// its permission bits; a new one gets 0666 before the umask (on Windows both
// get the folder's inherited access rules). Anything else that already
// exists there (a device, a pipe) is opened without creating or truncating
// and written in place, since it cannot be renamed over.
class FileReplacer {
 public:
  static Result<FileReplacer> begin(const std::string& path);

  FileReplacer(FileReplacer&& o) noexcept;
  FileReplacer& operator=(FileReplacer&& o) noexcept;
  FileReplacer(const FileReplacer&) = delete;
  FileReplacer& operator=(const FileReplacer&) = delete;
  // Without a successful commit(), removes the temporary file.
  ~FileReplacer();

  // True when the target is written directly; the caller should then hand
  // over the whole content in one write() so a reader sees it whole.
  bool inPlace() const { return tempPath_.empty(); }
  // Writes all of `bytes`, continuing after short writes.
  Status write(std::string_view bytes);
  // Flushes and renames the temporary over the target, or, in place, just
  // closes (an error from closing a device is not reported).
  Status commit();

 private:
  FileReplacer() = default;
  void abandon();

  std::intptr_t fd_ = -1;  // a descriptor, or a Windows HANDLE
  std::string target_;     // the resolved file, links followed
  std::string tempPath_;   // empty when writing in place
  std::string writePath_;  // the path errors name
  bool committed_ = false;
  std::uint64_t unstarted_ = 0;  // bytes written since write-back was last started
};

}  // namespace heftscan
