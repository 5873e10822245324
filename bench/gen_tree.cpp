// Builds the benchmark trees: the same bytes on every machine, from a fixed
// seed. Files are empty or sparse (ftruncate), so a tree of 200,000 files
// costs inodes, not disk space. No name is one of the six that the walk
// excludes by name, so every tool walks the same tree. Every directory is
// made and entered below its parent's descriptor, so no path length limits
// a tree.
//
//   gen_tree <preset> <dir>       presets: wide, many-dirs, deep, verydeep,
//                                 million, flat
//   gen_tree --stamp <preset>     the preset's layout version, one line
//
// <dir> must not exist yet; its last element must not be an excluded name.
// Whoever changes what a preset builds raises its version, so that trees
// already built are built again, and only those.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace {

// The extensions of every category, a few upper-case and two-part ones, some
// no category knows, and names without any.
constexpr const char* kExts[] = {
    ".c",    ".h",     ".cpp",   ".py",    ".js",   ".go",    ".java", ".tar",  ".gz",
    ".zip",  ".7z",    ".bak",   ".backup", ".db",  ".sqlite", ".wal", ".iso",  ".img",
    ".qcow2", ".so",   ".exe",   ".bin",   ".json", ".yaml",  ".conf", ".ini",  ".csv",
    ".xlsx", ".mp3",   ".flac",  ".mp4",   ".mkv",  ".pdf",   ".txt",  ".docx", ".sql",
    ".dump", ".png",   ".jpg",   ".JPG",   ".webp", ".pptx",  ".html", ".css",  ".woff2",
    ".ttf",  ".log",   ".trace", ".log.gz", ".sql.gz", ".tar.gz", ".PDF", ".o",  ".a",
    ".rs",   ".md",    ".lock",  ".xyz",   ".tmp",  ".swp",   "",      "",      ".",
};
constexpr std::size_t kExtCount = sizeof(kExts) / sizeof(kExts[0]);

// Names the walk skips whatever the case; generated names never equal them.
bool excludedName(std::string_view s) {
  std::string low(s);
  for (char& c : low) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return low == "dev" || low == "proc" || low == "run" || low == "sys" || low == "tmp" ||
         low == "var";
}

// xorshift64*: small, fast, and the same sequence everywhere.
struct Rng {
  std::uint64_t s;
  std::uint64_t next() {
    s ^= s >> 12;
    s ^= s << 25;
    s ^= s >> 27;
    return s * 0x2545F4914F6CDD1DULL;
  }
  std::uint64_t below(std::uint64_t n) { return next() % n; }
};

struct Counts {
  long dirs = 0;
  long files = 0;
};

[[noreturn]] void die(const std::string& what) {
  std::fprintf(stderr, "gen_tree: %s: %s\n", what.c_str(), std::strerror(errno));
  std::exit(1);
}

int makeDir(int parent, const std::string& name, Counts& c) {
  if (::mkdirat(parent, name.c_str(), 0755) != 0) die("mkdir " + name);
  int fd = ::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) die("open " + name);
  ++c.dirs;
  return fd;
}

// Most files are empty; the others get a sparse size up to a few MiB, a few
// up to a GiB, so the report has sizes of every magnitude.
void makeFile(int parent, const std::string& name, Rng& rng, Counts& c) {
  int fd = ::openat(parent, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) die("create " + name);
  const std::uint64_t roll = rng.below(100);
  off_t size = 0;
  if (roll >= 99) {
    size = static_cast<off_t>(rng.below(1ULL << 30));
  } else if (roll >= 60) {
    size = static_cast<off_t>(rng.below(4ULL << 20));
  }
  if (size > 0 && ::ftruncate(fd, size) != 0) die("truncate " + name);
  ::close(fd);
  ++c.files;
}

std::string dirName(Rng& rng, long i) {
  static constexpr const char* kStems[] = {"src", "data", "cache", "build", "lib", "assets",
                                           "docs", "pkg", "node", "out", "img", "logs"};
  std::string s = kStems[rng.below(sizeof(kStems) / sizeof(kStems[0]))];
  s += '-';
  s += std::to_string(i);
  return s;
}

std::string fileName(Rng& rng, long i) {
  std::string s = "f";
  s += std::to_string(i);
  s += '_';
  s += std::to_string(rng.below(100000));
  s += kExts[rng.below(kExtCount)];
  return s;
}

void fillFiles(int dirFd, long n, Rng& rng, Counts& c) {
  for (long i = 0; i < n; ++i) makeFile(dirFd, fileName(rng, i), rng, c);
}

// Three levels of 20 x 20 x 50 directories (20,420), 200,000 files spread
// unevenly over them: most hold a handful, a few hold hundreds.
void genWide(int root, Rng& rng, Counts& c) {
  long filesLeft = 200000;
  long leavesLeft = 20 * 20 * 50;
  for (long a = 0; a < 20; ++a) {
    int fa = makeDir(root, dirName(rng, a), c);
    fillFiles(fa, 3, rng, c);
    filesLeft -= 3;
    for (long b = 0; b < 20; ++b) {
      int fb = makeDir(fa, dirName(rng, b), c);
      fillFiles(fb, 2, rng, c);
      filesLeft -= 2;
      for (long d = 0; d < 50; ++d) {
        int fd = makeDir(fb, dirName(rng, d), c);
        // Mean of what is left per leaf, skewed: 1 in 50 holds 20x the mean.
        const long mean = filesLeft / leavesLeft;
        long n = rng.below(50) == 0 ? mean * 20 : static_cast<long>(rng.below(static_cast<std::uint64_t>(mean) + 1)) + mean / 2;
        if (leavesLeft == 1 || n > filesLeft) n = filesLeft;
        fillFiles(fd, n, rng, c);
        filesLeft -= n;
        --leavesLeft;
        ::close(fd);
      }
      ::close(fb);
    }
    ::close(fa);
  }
}

std::string named(const char* stem, long i) {
  std::string s = stem;
  s += std::to_string(i);
  return s;
}

// 46 x 46 x 46 directories (99,498 in all), nearly all empty: one in forty
// holds a single file.
void genManyDirs(int root, Rng& rng, Counts& c) {
  constexpr long kFan = 46;
  for (long a = 0; a < kFan; ++a) {
    int fa = makeDir(root, named("a", a), c);
    for (long b = 0; b < kFan; ++b) {
      int fb = makeDir(fa, named("b", b), c);
      for (long d = 0; d < kFan; ++d) {
        int fd = makeDir(fb, named("c", d), c);
        if (rng.below(40) == 0) fillFiles(fd, 1, rng, c);
        ::close(fd);
      }
      ::close(fb);
    }
    ::close(fa);
  }
}

// A chain of `levels` one-letter directories below the root, each level
// with two files: paths grow by two bytes a level.
void genChain(int root, long levels, Rng& rng, Counts& c) {
  int fd = ::dup(root);
  if (fd < 0) die("dup");
  for (long i = 0; i < levels; ++i) {
    fillFiles(fd, 2, rng, c);
    int next = makeDir(fd, "d", c);
    ::close(fd);
    fd = next;
  }
  fillFiles(fd, 2, rng, c);
  ::close(fd);
}

// 100 x 100 x 100 directories (1,010,100 below the root), nearly all empty:
// one leaf in forty holds a single file. Leaves are entered only to make
// that file.
void genMillion(int root, Rng& rng, Counts& c) {
  constexpr long kFan = 100;
  for (long a = 0; a < kFan; ++a) {
    int fa = makeDir(root, named("a", a), c);
    for (long b = 0; b < kFan; ++b) {
      int fb = makeDir(fa, named("b", b), c);
      for (long d = 0; d < kFan; ++d) {
        const std::string name = named("c", d);
        if (rng.below(40) != 0) {
          if (::mkdirat(fb, name.c_str(), 0755) != 0) die("mkdir " + name);
          ++c.dirs;
          continue;
        }
        int fd = makeDir(fb, name, c);
        fillFiles(fd, 1, rng, c);
        ::close(fd);
      }
      ::close(fb);
    }
    ::close(fa);
  }
}

// 300,000 empty files in the root alone, named as fileName names them.
void genFlat(int root, Rng& rng, Counts& c) {
  for (long i = 0; i < 300000; ++i) {
    const std::string name = fileName(rng, i);
    int fd = ::openat(root, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) die("create " + name);
    ::close(fd);
    ++c.files;
  }
}

// 2,000 levels: paths of about 4 KB, around PATH_MAX, which matters to the
// full-path reference walk but not to heftscan.
void genDeep(int root, Rng& rng, Counts& c) { genChain(root, 2000, rng, c); }
// About 6,000 levels: paths of about 12 KB, three times PATH_MAX.
void genVeryDeep(int root, Rng& rng, Counts& c) { genChain(root, 6000, rng, c); }

struct Preset {
  const char* Name;
  int Version;
  void (*Build)(int root, Rng& rng, Counts& c);
};

constexpr Preset kPresets[] = {
    {"wide", 1, genWide},         {"many-dirs", 1, genManyDirs}, {"deep", 2, genDeep},
    {"verydeep", 1, genVeryDeep}, {"million", 1, genMillion},    {"flat", 1, genFlat},
};

const Preset* findPreset(std::string_view name) {
  for (const Preset& p : kPresets)
    if (name == p.Name) return &p;
  return nullptr;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: gen_tree <preset> <dir> | gen_tree --stamp <preset>\n");
    return 2;
  }
  const bool stampOnly = std::string_view(argv[1]) == "--stamp";
  const Preset* preset = findPreset(argv[stampOnly ? 2 : 1]);
  if (!preset) {
    std::fprintf(stderr, "gen_tree: unknown preset %s\n", argv[stampOnly ? 2 : 1]);
    return 2;
  }
  if (stampOnly) {
    std::printf("%s %d\n", preset->Name, preset->Version);
    return 0;
  }
  std::string rootPath = argv[2];
  while (rootPath.size() > 1 && rootPath.back() == '/') rootPath.pop_back();
  const std::size_t slash = rootPath.rfind('/');
  if (excludedName(slash == std::string::npos ? rootPath : rootPath.substr(slash + 1))) {
    std::fprintf(stderr, "gen_tree: %s: the walk would exclude this root by its name\n",
                 rootPath.c_str());
    return 2;
  }
  if (::mkdir(rootPath.c_str(), 0755) != 0) die("mkdir " + rootPath);
  int root = ::open(rootPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (root < 0) die("open " + rootPath);

  Rng rng{0x9E3779B97F4A7C15ULL};
  Counts c;
  c.dirs = 1;
  preset->Build(root, rng, c);
  ::close(root);
  std::printf("%s: %ld directories, %ld files\n", rootPath.c_str(), c.dirs, c.files);
  return 0;
}
