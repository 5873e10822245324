// The floor for any walker of heftscan's shape: one thread, a queue of full
// paths, each directory opened by its path and read whole, one status query
// without link following per non-directory, and the sizes summed. Nothing
// is sorted, classified, recorded or shown.
//
//   bare_walk <dir>     prints the directory count and the byte total

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <deque>
#include <string>

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: bare_walk <dir>\n");
    return 2;
  }
  std::deque<std::string> queue{argv[1]};
  std::int64_t dirs = 0;
  std::int64_t bytes = 0;
  while (!queue.empty()) {
    const std::string path = std::move(queue.front());
    queue.pop_front();
    DIR* dir = ::opendir(path.c_str());
    if (!dir) continue;
    const int fd = ::dirfd(dir);
    ++dirs;
    while (const dirent* de = ::readdir(dir)) {
      const char* name = de->d_name;
      if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0))) continue;
      bool isDir = de->d_type == DT_DIR;
      if (!isDir) {
        struct stat st;
        if (::fstatat(fd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        isDir = S_ISDIR(st.st_mode);
        if (!isDir) bytes += static_cast<std::int64_t>(st.st_size);
      }
      if (isDir) queue.push_back(path + "/" + name);
    }
    ::closedir(dir);
  }
  std::printf("%lld directories, %lld bytes\n", static_cast<long long>(dirs),
              static_cast<long long>(bytes));
  return 0;
}
