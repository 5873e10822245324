/*
 * Makes a uniquely named directory for a test, fills it on request and removes it on destruction.
 * The helpers turn relative names into paths below the root and create missing parents before they
 * create a file. Long chains are built, and everything is removed, through directory descriptors
 * and single names, so path length sets no limit there.
 */
#include "support/temp_tree.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <vector>

#include "common/path.h"

namespace heftscan::testing {

namespace {

// Removes everything below the open directory `fd` and closes it. Works
// below its parent's descriptor, so no depth is too deep.
void removeBelow(int fd) {
  // closedir also closes `fd`; the duplicate keeps the directory reachable for the removals that
  // follow.
  const int keep = ::dup(fd);
  DIR* d = ::fdopendir(fd);
  if (!d || keep < 0) {
    if (d) ::closedir(d);
    else ::close(fd);
    if (keep >= 0) ::close(keep);
    return;
  }
  // All names are read before anything is removed, because deleting during readdir can upset the
  // listing. It also lets the stream close before the recursion, leaving one descriptor open per
  // level.
  std::vector<std::string> names;
  while (const dirent* e = ::readdir(d)) {
    const std::string n = e->d_name;
    if (n != "." && n != "..") names.push_back(n);
  }
  ::closedir(d);
  for (const std::string& n : names) {
    // This removes files and symbolic links; what remains is normally a directory, which has to be
    // emptied first.
    if (::unlinkat(keep, n.c_str(), 0) == 0) continue;
    ::fchmodat(keep, n.c_str(), 0700, 0);  // a test may have made it unreadable
    // O_NOFOLLOW keeps the removal from entering a link's target.
    const int sub = ::openat(keep, n.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (sub >= 0) removeBelow(sub);
    ::unlinkat(keep, n.c_str(), AT_REMOVEDIR);
  }
  ::close(keep);
}

void mkdirs(const std::string& p) {
  std::string cur;
  std::size_t i = 0;
  // Makes each prefix in turn: "/a/b" gives "" (skipped), "/a" and "/a/b". Errors are ignored,
  // since most prefixes exist already.
  while (i <= p.size()) {
    std::size_t j = p.find('/', i);
    if (j == std::string::npos) j = p.size();
    cur = p.substr(0, j);
    if (!cur.empty()) ::mkdir(cur.c_str(), 0755);
    i = j + 1;
  }
}

std::string systemTempDir() {
  const char* base = std::getenv("TMPDIR");
  return base && *base ? base : "/tmp";
}

}  // namespace

TempTree::TempTree() : TempTree(systemTempDir()) {}

TempTree::TempTree(const std::string& base) {
  std::string tmpl = base + "/heftscan-test-XXXXXX";
  // mkdtemp writes the chosen name over the X's, so it needs a mutable, zero-terminated buffer.
  std::vector<char> buf(tmpl.begin(), tmpl.end());
  buf.push_back('\0');
  if (!::mkdtemp(buf.data())) throw std::runtime_error("mkdtemp failed");
  root_ = buf.data();
}

TempTree::~TempTree() {
  ::chmod(root_.c_str(), 0700);
  const int fd = ::open(root_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  // removeBelow takes over the descriptor and closes it.
  if (fd >= 0) removeBelow(fd);
  ::rmdir(root_.c_str());
}

std::string TempTree::path(const std::string& rel) const { return root_ + "/" + rel; }

void TempTree::dir(const std::string& rel) const { mkdirs(path(rel)); }

void TempTree::file(const std::string& rel, std::int64_t size) const {
  const std::string p = path(rel);
  mkdirs(parentDir(p));
  int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) throw std::runtime_error("cannot create " + p);
  // At most 64 KiB are held in memory: a size of 100000 is written as 65536 and then 34464 bytes.
  std::string chunk(static_cast<std::size_t>(std::min<std::int64_t>(size, 1 << 16)), 'x');
  std::int64_t left = size;
  while (left > 0) {
    auto n = static_cast<std::size_t>(std::min<std::int64_t>(left, static_cast<std::int64_t>(chunk.size())));
    if (::write(fd, chunk.data(), n) != static_cast<ssize_t>(n)) break;
    left -= static_cast<std::int64_t>(n);
  }
  ::close(fd);
}

void TempTree::write(const std::string& rel, const std::string& content) const {
  const std::string p = path(rel);
  mkdirs(parentDir(p));
  std::ofstream(p, std::ios::binary | std::ios::trunc) << content;
}

namespace {

// ftruncate sets the length without writing data, so even a huge `bytes` costs little disk space.
void sparseFile(int dirFd, const char* name, std::int64_t bytes) {
  const int f = ::openat(dirFd, name, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (f < 0 || ::ftruncate(f, bytes) != 0) throw std::runtime_error(std::string("cannot create ") + name);
  ::close(f);
}

// "s3" from 's' and 3; built by appending, which GCC 12 at -O3 does not
// mistake for an overlapping copy as it does "s" + std::to_string(3).
std::string numbered(char prefix, int i) {
  std::string s(1, prefix);
  s += std::to_string(i);
  return s;
}

// The directory must not exist yet. The caller owns the returned descriptor.
int subdir(int dirFd, const std::string& name) {
  if (::mkdirat(dirFd, name.c_str(), 0755) != 0) throw std::runtime_error("cannot create " + name);
  const int fd = ::openat(dirFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) throw std::runtime_error("cannot open " + name);
  return fd;
}

}  // namespace

std::string TempTree::chain(const std::string& rel, int levels, const std::string& name,
                            std::int64_t fileBytes, int fan) const {
  dir(rel);
  int fd = ::open(path(rel).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) throw std::runtime_error("cannot open " + path(rel));
  std::string deepest = path(rel);
  // Runs levels + 1 times: with 2 levels, files go into `rel`, its child and its grandchild, and
  // the break stops before a third directory.
  for (int i = 0; i <= levels; ++i) {
    sparseFile(fd, "f.bin", fileBytes);
    if (i == levels) break;
    // The child is opened before its parent is closed, so the chain needs two descriptors at most,
    // however deep it gets.
    const int next = subdir(fd, name);
    ::close(fd);
    fd = next;
    deepest += "/" + name;
  }
  // A fan of 2 adds 2 + 4 directories and 6 files; a fan of 0 adds nothing.
  for (int i = 0; i < fan; ++i) {
    const int a = subdir(fd, numbered('s', i));
    sparseFile(a, "f.bin", fileBytes);
    for (int j = 0; j < fan; ++j) {
      const int b = subdir(a, numbered('t', j));
      sparseFile(b, "f.bin", fileBytes);
      ::close(b);
    }
    ::close(a);
  }
  ::close(fd);
  return deepest;
}

std::string TempTree::read(const std::string& rel) const {
  // A file that cannot be opened reads as an empty string.
  std::ifstream in(path(rel), std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

}  // namespace heftscan::testing
