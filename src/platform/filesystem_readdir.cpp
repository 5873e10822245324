// The portable POSIX listing: readdir on a directory stream opened below its
// parent's, and a status query without following links for every entry
// that is not known to be a directory.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/filesystem.h"
#include "platform/filesystem_posix.h"

namespace heftscan {

namespace {

// The handle's Value holds the DIR pointer itself, not a descriptor number, so a call that needs
// the descriptor gets it through dirfd.
DIR* streamOf(DirHandle h) { return reinterpret_cast<DIR*>(h.Value); }

// Turns a freshly opened descriptor into a stream handle and passes a failed open through
// unchanged. On success the stream owns the descriptor, and closedir releases both.
Result<DirHandle> streamOf(Result<DirHandle> fd, std::string_view rel) {
  if (!fd.ok()) return fd;
  const auto at = static_cast<int>(fd.value().Value);
  DIR* dir = ::fdopendir(at);
  if (!dir) {
    // Saved first because close may overwrite errno; a failed fdopendir leaves the descriptor ours
    // to close.
    const int code = errno;
    ::close(at);
    return posix::openError(rel, code, "fdopendir");
  }
  return DirHandle{reinterpret_cast<std::intptr_t>(dir)};
}

class PortableFileSystem final : public posix::PosixFileSystem {
 public:
  Result<DirHandle> openDir(DirHandle base, std::string_view rel) override {
    if (!base.valid()) return streamOf(posix::openTyped(rel), rel);
    return streamOf(posix::openDirBelow(::dirfd(streamOf(base)), rel), rel);
  }

  Result<DirHandle> openDirAlone(std::string_view top, const DirId& topId, std::string_view rel) override {
    return streamOf(alone_.open(top, topId, rel), rel);
  }

  Result<DirId> dirId(DirHandle dir) override { return posix::idOf(::dirfd(streamOf(dir))); }

  void closeDir(DirHandle dir) override { ::closedir(streamOf(dir)); }

  // Reads on from the stream's current position without rewinding, so a handle yields its entries
  // once.
  Result<ListEnd> listDir(DirHandle handle, std::string_view path, Listing& out, GiveUp giveUp) override {
    out.clear();
    DIR* dir = streamOf(handle);
    const int fd = ::dirfd(dir);
    // readdir returns null both at the end and on failure; only an errno zeroed before each call,
    // after addListed's own calls too, tells them apart.
    for (errno = 0; const dirent* de = ::readdir(dir); errno = 0) {
      const std::string_view name(de->d_name);
      if (posix::isDotOrDotDot(name)) continue;
      // A file system that reports DT_UNKNOWN lands here as not a directory, so addListed's status
      // query decides.
      if (const int code = posix::addListed(fd, name, de->d_type == DT_DIR, out, giveUp); code != 0)
        return posix::abandonListing(code, "fstatat", path, name, out);
    }
    if (errno != 0) return posix::abandonListing(errno, "readdir", path, {}, out);
    out.finish();
    return ListEnd::Complete;
  }
};

}  // namespace

FileSystem& realFileSystem() {
  static PortableFileSystem fs;
  return fs;
}

}  // namespace heftscan
