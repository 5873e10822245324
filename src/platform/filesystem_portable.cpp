// The portable POSIX listing: readdir on a directory stream opened below its
// parent's, and a status query without following links for every entry
// that is not known to be a directory.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/filesystem.h"
#include "platform/posix_dirs.h"

namespace heftscan {

namespace {

// Here a handle's value is a DIR pointer, not a descriptor; system calls need dirfd() on it first.
DIR* streamOf(DirHandle h) { return reinterpret_cast<DIR*>(h.Value); }

// Turns an open descriptor into a stream handle. On success the stream owns the descriptor; on
// failure it is closed here, so the caller never has one to release.
Result<DirHandle> streamOf(Result<int> fd, std::string_view rel) {
  if (!fd.ok()) return fd.error();
  DIR* dir = ::fdopendir(fd.value());
  if (!dir) {
    // Saved first, since close may overwrite errno.
    const int code = errno;
    ::close(fd.value());
    Error e = systemError("fdopendir " + std::string(rel), code);
    e.OutOfHandles = code == EMFILE || code == ENFILE;
    return e;
  }
  return DirHandle{reinterpret_cast<std::intptr_t>(dir)};
}

class PortableFileSystem final : public FileSystem {
 public:
  Result<DirHandle> openDir(DirHandle base, std::string_view rel) override {
    if (!base.valid()) return streamOf(posix::openDirAt(rel, {}), rel);
    // dirfd only lends the descriptor: it still belongs to the base's stream and must not be
    // closed separately.
    return streamOf(posix::openDirBelow(::dirfd(streamOf(base)), rel), rel);
  }

  Result<DirHandle> openDirAlone(std::string_view top, std::string_view rel) override {
    return streamOf(posix::openDirAlone(top, rel), rel);
  }

  std::uint64_t descriptorLimit() override { return posix::descriptorLimit(); }

  // closedir frees the stream and closes the descriptor under it.
  void closeDir(DirHandle dir) override { ::closedir(streamOf(dir)); }

  Result<ListEnd> listDir(DirHandle handle, std::string_view path, Listing& out, GiveUp giveUp) override {
    out.clear();
    DIR* dir = streamOf(handle);
    const int fd = ::dirfd(dir);
    for (;;) {
      // readdir returns null both at the end and on failure, and only errno tells them apart. It
      // is reset every round because addListed can leave ENOENT behind for an entry that vanished
      // and was skipped.
      errno = 0;
      const dirent* de = ::readdir(dir);
      if (!de) {
        if (errno != 0) {
          const int code = errno;
          out.clear();
          return posix::listError("readdir", path, {}, code);
        }
        break;
      }
      const std::string_view name(de->d_name);
      if (posix::isDotOrDotDot(name)) continue;
      // A type of DT_UNKNOWN or DT_LNK is passed as not a directory, so addListed queries its
      // status relative to fd.
      if (const int code = posix::addListed(fd, name, de->d_type == DT_DIR, out, giveUp); code != 0)
        return posix::abandonListing(code, path, de->d_name, out);
    }
    out.finish();
    return ListEnd::Complete;
  }

  std::size_t openDirBudget() override { return posix::descriptorBudget(); }

  PathStatus status(const std::string& path) override { return posix::statusOf(path); }
};

}  // namespace

FileSystem& realFileSystem() {
  static PortableFileSystem fs;
  return fs;
}

}  // namespace heftscan
