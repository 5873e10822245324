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

// Where the history may be read and written. The folder that holds `path`
// is opened without following a link at its last element, and so is the
// file. Only a regular file is used. A link in the file's place is followed
// (on POSIX systems) only when every link on the way, each link's folder and
// the file it ends at belong to the user: the effective user, or for root
// the owner of that folder, so that root never writes where another user
// could point it. Anything else is an Error with Refused set, whose text
// names the link, the owner or the kind of file; nothing is opened then.

// True when `e` says that the file, or a folder on its way, does not exist.
bool isMissing(const Error& e);

// A file opened for sequential reading; closed when the object dies.
class InputFile {
 public:
  // Opening never waits. A missing file is an error that isMissing.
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

// Replaces the file at `path`, which must be missing or a regular file that
// may be used as above. The new bytes go to a temporary file beside it, are
// flushed to disk, and the temporary is renamed over it on commit(): a
// failure at any point leaves the old file as it was. Where the system
// allows (Linux, on most file systems), the temporary has no name until
// commit(), so a process killed while writing leaves nothing behind;
// elsewhere it has one from the start. Each writer holds a lock on its
// temporary (POSIX: flock) until it is renamed, and begin() first removes
// the temporaries for the same file that nobody holds, whichever machine or
// pid namespace made them; where the file system has no locks, those left
// untouched for a day. On Windows, those whose process on this machine has
// ended. A link that may be followed stays, and the file it points to is
// the one replaced. An existing file keeps its permission bits; a new one
// gets 0666 before the umask (on Windows both get the folder's inherited
// access rules). On Windows a device path ("NUL") is written in place.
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
  int dirFd_ = -1;         // POSIX: the target's folder, held open
  std::string targetName_, tempName_;  // POSIX: their names in that folder
  std::string returnTo_;  // POSIX: the working directory, while it holds the folder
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

// True when `name` is a name that tempFileName gives for `base` on any
// machine.
bool isTempFileFor(std::string_view name, std::string_view base);

// Each system's own: what tells this machine's processes from those of
// another machine, or pid namespace, that writes to the same folder.
std::string processSpace();

}  // namespace heftscan
