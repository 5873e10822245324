#pragma once
// The names in a directory, "." and ".." left out; empty when it cannot be
// read. POSIX only.

#include <dirent.h>

#include <set>
#include <string>

namespace heftscan::testing {

inline std::set<std::string> namesIn(const std::string& dir) {
  std::set<std::string> out;
  if (DIR* d = ::opendir(dir.c_str())) {
    while (const dirent* e = ::readdir(d))
      if (std::string n = e->d_name; n != "." && n != "..") out.insert(n);
    ::closedir(d);
  }
  return out;
}

}  // namespace heftscan::testing
