#pragma once
// Whole files for the history: creating their folder, reading one in
// chunks, and replacing one so that it is always either the old content or
// the new. Every failure comes back as an Error whose text names the call
// and the path, then gives the system's message.

#include <cstddef>
#include <cstdint>
#include <optional>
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
// the old file as it was. Where the system allows (Linux, on most file
// systems), the temporary has no name until commit(), so a process killed
// while writing leaves nothing behind; elsewhere it has one from the start.
// Either way begin() first removes the temporaries for the same file whose
// process on this machine has ended (on Linux, one killed between naming
// and renaming leaves one). A symbolic link is followed, and the file it
// points to is the one replaced, so the link stays. An existing file keeps
// its permission bits; a new one gets 0666 before the umask (on Windows both
// get the folder's inherited access rules). Anything else that already
// exists there (a device, a pipe) is opened without creating or truncating
// and written in place, since it cannot be renamed over.
class FileReplacer {
 public:
  static Result<FileReplacer> begin(const std::string& path);

  FileReplacer(FileReplacer&& o) noexcept;
  FileReplacer(const FileReplacer&) = delete;
  FileReplacer& operator=(const FileReplacer&) = delete;
  // Without a successful commit(), removes the temporary file.
  ~FileReplacer();

  // True when the target is written directly; the caller should then hand
  // over the whole content in one write() so a reader sees it whole.
  bool inPlace() const { return kind_ == Kind::InPlace; }
  // Writes all of `bytes`, continuing after short writes.
  Status write(std::string_view bytes);
  // Flushes, names the temporary when it has no name yet, and renames it
  // over the target; or, in place, just closes (an error from closing a
  // device is not reported).
  Status commit();

 private:
  enum class Kind { InPlace, Named, Unnamed };

  FileReplacer() = default;
  void abandon();

  std::intptr_t fd_ = -1;  // a descriptor, or a Windows HANDLE
  Kind kind_ = Kind::InPlace;
  std::string target_;     // the resolved file, links followed
  std::string tempPath_;   // the temporary's name, once it has one
  std::string writePath_;  // the path errors name
  bool committed_ = false;
  std::uint64_t unstarted_ = 0;  // bytes written since write-back was last started
};

// The name a FileReplacer gives its temporary for the file named `base`:
// "." base ".tmp-", then this machine's tag (8 hex digits), the id `pid` of
// the process that makes it and 16 random hex digits, each after a "-".
// The tag stands for the host and its set of process ids, so that a later
// run can tell the leftover of a dead process from one still being written.
std::string tempFileName(std::string_view base, std::uint64_t pid);

// The process id in `name` when it is a name that tempFileName gives for
// `base` on this machine; nullopt for any other name.
std::optional<std::uint64_t> tempFileOwner(std::string_view name, std::string_view base);

// Each system's own: what tells this machine's processes from those of
// another machine, or pid namespace, that writes to the same folder.
std::string processSpace();

}  // namespace heftscan
