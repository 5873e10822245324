/*
 * Reads a directory stream into the caller's Listing and asks for a size only where readdir has
 * not already reported a directory. Entries gather unsorted, and finish publishes them once the
 * stream has ended cleanly, so a failure part-way returns an error with an empty listing.
 */
#include "platform/filesystem.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace heftscan {

namespace {

class PosixFileSystem final : public FileSystem {
 public:
  Status listDir(const std::string& path, Listing& out) override {
    out.clear();
    // opendir costs one system call less than open + fdopendir, which checks
    // the descriptor's flags and sets close-on-exec again.
    DIR* dir = ::opendir(path.c_str());
    if (!dir) return systemError("open " + path, errno);
    const int fd = ::dirfd(dir);
    Status result = Ok{};
    for (;;) {
      // readdir returns null both at the end and on failure, and only errno tells them apart. A
      // vanished entry leaves ENOENT behind, which would otherwise turn a normal end into an
      // error.
      errno = 0;
      const dirent* de = ::readdir(dir);
      if (!de) {
        if (errno != 0) result = systemError("readdir " + path, errno);
        break;
      }
      const char* name = de->d_name;
      if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0))) continue;
      const std::string_view nameView(name);
      if (de->d_type == DT_DIR) {
        out.add(nameView, 0, true);
        continue;
      }
      struct stat st;
      if (::fstatat(fd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
        // Gone since it was listed: it no longer holds any bytes here.
        if (errno == ENOENT) continue;
        result = systemError("fstatat " + path + "/" + std::string(nameView), errno);
        break;
      }
      // Some file systems report DT_UNKNOWN, so directories can get this far too.
      if (S_ISDIR(st.st_mode)) {
        out.add(nameView, 0, true);
      } else {
        out.add(nameView, static_cast<std::int64_t>(st.st_size), false);
      }
    }
    ::closedir(dir);
    if (!result.ok()) {
      out.clear();
      return result;
    }
    out.finish();
    return result;
  }

  PathStatus status(const std::string& path) override {
    struct stat st;
    if (::stat(path.c_str(), &st) == 0) return PathStatus::Exists;
    // stat follows links, so a dangling link is Missing, while "file/x" below a plain file fails
    // with ENOTDIR and gives Error.
    return errno == ENOENT ? PathStatus::Missing : PathStatus::Error;
  }
};

}  // namespace

FileSystem& realFileSystem() {
  static PosixFileSystem fs;
  return fs;
}

}  // namespace heftscan
