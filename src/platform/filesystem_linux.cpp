// The Linux listing: getdents64 into one buffer reused for every directory,
// the entry type from d_type, and a status query only for entries that are
// not directories (their size) or whose type the file system leaves open.
#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstring>

#include "platform/filesystem.h"
#include "platform/hints.h"
#include "platform/filesystem_posix.h"

namespace heftscan {

namespace {

constexpr std::size_t kBufferBytes = 64 * 1024;
constexpr std::size_t kShortName = 256;

// getdents64 writes the kernel's 64-bit record, which is the C library's
// struct dirent where that is 64-bit: musl's always, glibc's on 64-bit
// targets and with _FILE_OFFSET_BITS=64. (musl 1.2.4 dropped dirent64.)
static_assert(sizeof(dirent::d_ino) == 8 && sizeof(dirent::d_off) == 8,
              "struct dirent is not the kernel's 64-bit record: build with _FILE_OFFSET_BITS=64");
static_assert(offsetof(dirent, d_reclen) == 16 && offsetof(dirent, d_type) == 18 &&
              offsetof(dirent, d_name) == 19);

class LinuxFileSystem final : public posix::PosixFileSystem {
 public:
  // Backed while no other thread runs: the first listings then take no
  // page fault, which would queue behind any thread changing the address
  // space. With the settled heaps: deep 0.998x, no time measured here
  // (bench/LEDGER.md).
  LinuxFileSystem() { prepareFill(buffer_, kBufferBytes); }

  Result<DirHandle> openDir(DirHandle base, std::string_view rel) override {
    if (!base.valid()) return posix::openTyped(rel);
    const int at = static_cast<int>(base.Value);
    // The walk's usual open, one name, terminated on the stack. A name
    // holds no separator, so O_NOFOLLOW covers all of it.
    if (rel.size() < kShortName && std::memchr(rel.data(), '/', rel.size()) == nullptr) {
      char name[kShortName];
      std::memcpy(name, rel.data(), rel.size());
      name[rel.size()] = 0;
      const int fd = ::openat(at, name, posix::kBelowFlags);
      if (fd >= 0) return DirHandle{fd};
      return posix::openError(rel, errno);
    }
    if (hasOpenat2_) {
      // Several elements in one call, each piece shorter than PATH_MAX: the
      // kernel refuses a link at any element.
      Result<DirHandle> dir =
          posix::openDirBelow(at, rel, PATH_MAX, [](int from, const char* piece) {
            static constexpr open_how how{posix::kOpenFlags, 0, RESOLVE_NO_SYMLINKS};
            return ::syscall(SYS_openat2, from, piece, &how, sizeof how);
          });
      if (dir.ok() || dir.error().Code != ENOSYS) return dir;
      // A kernel before 5.6, or a filter that refuses the call.
      hasOpenat2_ = false;
    }
    return posix::openDirBelow(at, rel);
  }

  Result<DirHandle> openDirAlone(std::string_view top, const DirId& topId, std::string_view rel) override {
    return alone_.open(top, topId, rel);
  }

  Result<DirId> dirId(DirHandle dir) override { return posix::idOf(static_cast<int>(dir.Value)); }

  void closeDir(DirHandle dir) override { (void)::close(static_cast<int>(dir.Value)); }

  // Descriptors are numbered lowest free first, so directories opened one
  // after another and closed together mostly form runs: one close_range
  // each. Every number in a run is one of `dirs`, so nothing else closes.
  void closeDirs(std::span<const DirHandle> dirs) override {
    int fds[kCloseGroup];
    while (!dirs.empty()) {
      const std::size_t n = std::min(dirs.size(), kCloseGroup);
      for (std::size_t i = 0; i < n; ++i) fds[i] = static_cast<int>(dirs[i].Value);
      dirs = dirs.subspan(n);
      std::sort(fds, fds + n);
      for (std::size_t i = 0; i < n;) {
        std::size_t j = i + 1;
        while (j < n && fds[j] == fds[j - 1] + 1) ++j;
        // close_range with no flags closes all of the run or, refused (a
        // kernel before 5.9, a filter), none of it: then one close each.
        // Against one close each: million 1.072x (bench/LEDGER.md).
        if (j == i + 1 || ::syscall(SYS_close_range, fds[i], fds[j - 1], 0) != 0)
          for (std::size_t k = i; k < j; ++k) (void)::close(fds[k]);
        i = j;
      }
    }
  }

  Result<ListEnd> listDir(DirHandle dir, std::string_view path, Listing& out, GiveUp giveUp) override {
    out.clear();
    const int fd = static_cast<int>(dir.Value);
    for (;;) {
      // Against the readdir listing: many-dirs 1.38x (bench/LEDGER.md).
      const long got = ::syscall(SYS_getdents64, fd, buffer_, kBufferBytes);
      if (got < 0) return posix::abandonListing(errno, "getdents64", path, {}, out);
      if (got == 0) break;
      if (out.added() > 0 && giveUp()) return posix::abandonListing(posix::kGaveUp, "", path, {}, out);
      for (long at = 0; at < got;) {
        const auto* de = reinterpret_cast<const dirent*>(buffer_ + at);
        at += de->d_reclen;
        const std::string_view name(de->d_name);
        if (posix::isDotOrDotDot(name)) continue;
        if (const int code = posix::addListed(fd, name, de->d_type == DT_DIR, out, giveUp); code != 0)
          return posix::abandonListing(code, "fstatat", path, de->d_name, out);
      }
    }
    out.finish();
    return ListEnd::Complete;
  }

 private:
  static constexpr std::size_t kCloseGroup = 64;

  bool hasOpenat2_ = true;

  // In the object itself, which lives as long as the process: freeing a
  // heap block this big at exit would make the allocator sweep every small
  // block freed before it.
  alignas(8) char buffer_[kBufferBytes];
};

}  // namespace

FileSystem& realFileSystem() {
  static LinuxFileSystem fs;
  return fs;
}

}  // namespace heftscan
