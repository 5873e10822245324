// The floor for a single-thread walk that gets every file's size: depth
// first, each directory opened below its parent's open descriptor and read
// with getdents64 into one reused 64 KiB buffer, one status query without
// link following per entry that is not a directory (and per entry whose type
// the file system leaves open), and the sizes summed. Nothing is sorted,
// classified, recorded or shown, and no path is ever built.
//
// The second walk is a reference of the older shape: breadth first, a queue
// of full paths, each directory opened by its path. It cannot open a
// directory whose path reaches PATH_MAX and then fails. The third walks in
// heftscan's order, breadth first, with the floor's calls and nothing more:
// what the order alone costs. It holds a descriptor per queued parent, so it
// fails where a level has more parents than the descriptor limit allows.
//
// The floor and the breadth-first walk below open parents close their
// directories in groups: the kernel numbers descriptors lowest free first,
// so directories closed one after another mostly form runs of numbers, and
// each run goes in one close_range. On a tree of small directories that is
// one system call in four saved. --close-each closes every directory on its
// own instead, as a walk without close_range must.
//
//   bare_walk [--close-each] <dir>               the floor
//   bare_walk --bfs-paths <dir>                  the reference
//   bare_walk [--close-each] --bfs-below <dir>   breadth first below open parents
//
// Both print "<N> directories, <B> bytes" and exit with 1 when any directory
// or entry could not be read (after walking the rest).

#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <sys/syscall.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr int kOpenFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
constexpr std::size_t kBufferBytes = 64 * 1024;

struct Totals {
  std::int64_t dirs = 0;
  std::int64_t bytes = 0;
  bool failed = false;
};

bool dotOrDotDot(const char* name) {
  return name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0));
}

void complain(const char* call, std::string_view what, int code, Totals& t) {
  // A path too long to open is too long to read as well: its end will do.
  constexpr std::size_t kShown = 80;
  const char* cut = what.size() > kShown ? "..." : "";
  if (what.size() > kShown) what.remove_prefix(what.size() - kShown);
  std::fprintf(stderr, "bare_walk: %s %s%.*s: %s\n", call, cut, static_cast<int>(what.size()),
               what.data(), std::strerror(code));
  t.failed = true;
}

// Reads the directory `fd` whole into `buffer` (kBufferBytes): every file's
// size goes to `t`, and onDir(name) is called for every subdirectory.
template <class OnDir>
void readDir(int fd, const char* dirName, char* buffer, Totals& t, OnDir&& onDir) {
  for (;;) {
    const ssize_t got = ::getdents64(fd, buffer, kBufferBytes);
    if (got < 0) {
      complain("getdents64", dirName, errno, t);
      return;
    }
    if (got == 0) return;
    for (ssize_t at = 0; at < got;) {
      const auto* de = reinterpret_cast<const dirent64*>(buffer + at);
      at += de->d_reclen;
      if (dotOrDotDot(de->d_name)) continue;
      if (de->d_type != DT_DIR) {
        struct stat st;
        if (::fstatat(fd, de->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
          complain("fstatat", de->d_name, errno, t);
          continue;
        }
        if (!S_ISDIR(st.st_mode)) {
          t.bytes += static_cast<std::int64_t>(st.st_size);
          continue;
        }
      }
      onDir(de->d_name);
    }
  }
}

// Directories to close, gathered; each run of consecutive numbers among
// them is closed with one call.
class Closer {
 public:
  explicit Closer(bool each) : group_(each ? 1 : kGroup) {}
  void close(int fd) {
    fds_[n_++] = fd;
    if (n_ == group_) flush();
  }
  // False when nothing was waiting to be closed.
  bool flush() {
    if (n_ == 0) return false;
    std::sort(fds_, fds_ + n_);
    for (std::size_t i = 0; i < n_;) {
      std::size_t j = i + 1;
      while (j < n_ && fds_[j] == fds_[j - 1] + 1) ++j;
      if (j - i == 1 || ::syscall(SYS_close_range, fds_[i], fds_[j - 1], 0) != 0) {
        for (std::size_t k = i; k < j; ++k) ::close(fds_[k]);
      }
      i = j;
    }
    n_ = 0;
    return true;
  }

 private:
  static constexpr std::size_t kGroup = 64;
  int fds_[kGroup];
  std::size_t n_ = 0;
  std::size_t group_;
};

bool outOfDescriptors() { return errno == EMFILE || errno == ENFILE; }

void raiseDescriptorLimit() {
  rlimit lim{};
  if (::getrlimit(RLIMIT_NOFILE, &lim) == 0 && lim.rlim_cur < lim.rlim_max) {
    lim.rlim_cur = lim.rlim_max;
    (void)::setrlimit(RLIMIT_NOFILE, &lim);
  }
}

// One directory on the way down: its descriptor (-1 while it is closed to
// free one for a deeper level) and its subdirectories' names, each ended by
// a zero byte, at [next, end) of the shared name buffer.
struct Frame {
  int fd;
  std::size_t begin, next, end;
};

class DepthFirst {
 public:
  explicit DepthFirst(bool closeEach) : closer_(closeEach) {}
  Totals walk(const char* root) {
    raiseDescriptorLimit();
    const int fd = ::open(root, kOpenFlags);
    if (fd < 0) {
      complain("open", root, errno, totals_);
      return totals_;
    }
    enter(fd, root);
    while (!stack_.empty()) {
      Frame& f = stack_.back();
      if (f.next == f.end) {
        leave();
        continue;
      }
      const std::size_t at = f.next;
      f.next += std::strlen(names_.data() + at) + 1;
      const int child = openBelow(stack_.size() - 1, names_.data() + at);
      if (child < 0) {
        complain("openat", names_.data() + at, errno, totals_);
        continue;
      }
      enter(child, names_.data() + at);
    }
    closer_.flush();
    return totals_;
  }

 private:
  // Lists `fd` and pushes its frame, or closes it when it has no
  // subdirectory.
  void enter(int fd, const char* name) {
    ++totals_.dirs;
    const std::size_t begin = names_.size();
    readDir(fd, name, buffer_, totals_, [&](const char* sub) { names_.append(sub, std::strlen(sub) + 1); });
    if (names_.size() == begin) {
      closer_.close(fd);
      return;
    }
    stack_.push_back(Frame{fd, begin, begin, names_.size()});
  }

  void leave() {
    const Frame f = stack_.back();
    stack_.pop_back();
    // A parent closed to make room comes back through "..", which leads to
    // the directory it was entered from.
    if (!stack_.empty() && stack_.back().fd < 0) {
      stack_.back().fd = ::openat(f.fd, "..", kOpenFlags);
      if (stack_.back().fd < 0) {
        complain("openat", "..", errno, totals_);
        stack_.back().next = stack_.back().end;
      }
    }
    if (f.fd >= 0) closer_.close(f.fd);
    names_.resize(f.begin);
  }

  // Opens `name` below frame `level`; out of descriptors, closes the
  // highest levels still open (never the parent) and tries again.
  int openBelow(std::size_t level, const char* name) {
    for (std::size_t shed = 0;;) {
      const int fd = ::openat(stack_[level].fd, name, kOpenFlags);
      if (fd >= 0 || !outOfDescriptors()) return fd;
      if (closer_.flush()) continue;
      while (shed < level && stack_[shed].fd < 0) ++shed;
      if (shed >= level) return fd;
      ::close(stack_[shed].fd);
      stack_[shed].fd = -1;
    }
  }

  alignas(8) char buffer_[kBufferBytes];
  std::string names_;
  std::vector<Frame> stack_;
  Totals totals_;
  Closer closer_;
};

Totals breadthFirstByPaths(const char* root) {
  Totals t;
  std::deque<std::string> queue{root};
  while (!queue.empty()) {
    const std::string path = std::move(queue.front());
    queue.pop_front();
    DIR* dir = ::opendir(path.c_str());
    if (!dir) {
      complain("opendir", path, errno, t);
      continue;
    }
    const int fd = ::dirfd(dir);
    ++t.dirs;
    while (const dirent* de = ::readdir(dir)) {
      const char* name = de->d_name;
      if (dotOrDotDot(name)) continue;
      bool isDir = de->d_type == DT_DIR;
      if (!isDir) {
        struct stat st;
        if (::fstatat(fd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
          complain("fstatat", name, errno, t);
          continue;
        }
        isDir = S_ISDIR(st.st_mode);
        if (!isDir) t.bytes += static_cast<std::int64_t>(st.st_size);
      }
      if (isDir) queue.push_back(path + "/" + name);
    }
    ::closedir(dir);
  }
  return t;
}

// Breadth first as heftscan walks, but nothing else: each directory opened
// below its parent's descriptor, which stays open until the parent's last
// child is opened. The queue holds a parent's position and a name.
class BreadthFirstBelow {
 public:
  explicit BreadthFirstBelow(bool closeEach) : closer_(closeEach) {}
  Totals walk(const char* root) {
    raiseDescriptorLimit();
    names_.append(root, std::strlen(root) + 1);
    queue_.push_back(Item{kNone, 0});
    for (std::size_t i = 0; i < queue_.size(); ++i) {
      const Item it = queue_[i];
      const char* name = names_.data() + it.name;
      const int at = it.parent == kNone ? AT_FDCWD : parents_[it.parent].fd;
      int fd = ::openat(at, name, kOpenFlags);
      if (fd < 0 && outOfDescriptors() && closer_.flush()) fd = ::openat(at, name, kOpenFlags);
      const int code = errno;
      if (it.parent != kNone && --parents_[it.parent].left == 0) closer_.close(parents_[it.parent].fd);
      if (fd < 0) {
        complain("openat", name, code, totals_);
        continue;
      }
      list(fd, name);
    }
    closer_.flush();
    return totals_;
  }

 private:
  static constexpr std::uint32_t kNone = 0xFFFFFFFFu;
  struct Item {
    std::uint32_t parent, name;
  };
  struct Parent {
    int fd;
    std::uint32_t left;
  };

  void list(int fd, const char* dirName) {
    ++totals_.dirs;
    const auto me = static_cast<std::uint32_t>(parents_.size());
    parents_.push_back(Parent{fd, 0});
    readDir(fd, dirName, buffer_, totals_, [&](const char* sub) {
      queue_.push_back(Item{me, static_cast<std::uint32_t>(names_.size())});
      names_.append(sub, std::strlen(sub) + 1);
      ++parents_[me].left;
    });
    if (parents_[me].left == 0) closer_.close(fd);
  }

  alignas(8) char buffer_[kBufferBytes];
  std::string names_;
  std::vector<Item> queue_;
  std::vector<Parent> parents_;
  Totals totals_;
  Closer closer_;
};

}  // namespace

int main(int argc, char** argv) {
  int arg = 1;
  const bool closeEach = arg < argc && std::strcmp(argv[arg], "--close-each") == 0;
  if (closeEach) ++arg;
  const bool bfs = !closeEach && arg < argc && std::strcmp(argv[arg], "--bfs-paths") == 0;
  const bool bfsAt = arg < argc && std::strcmp(argv[arg], "--bfs-below") == 0;
  if (bfs || bfsAt) ++arg;
  if (arg + 1 != argc) {
    std::fprintf(stderr, "usage: bare_walk [--close-each] [--bfs-below] <dir> | bare_walk --bfs-paths <dir>\n");
    return 2;
  }
  Totals t;
  if (bfs) {
    t = breadthFirstByPaths(argv[arg]);
  } else if (bfsAt) {
    static BreadthFirstBelow walker(closeEach);
    t = walker.walk(argv[arg]);
  } else {
    static DepthFirst walker(closeEach);  // the buffer stays off the stack
    t = walker.walk(argv[arg]);
  }
  std::printf("%lld directories, %lld bytes\n", static_cast<long long>(t.dirs),
              static_cast<long long>(t.bytes));
  return t.failed ? 1 : 0;
}
