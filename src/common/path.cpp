#include "common/path.h"

namespace heftscan {

std::string cleanPath(std::string_view path) {
  if (path.empty()) return ".";
  const bool rooted = path[0] == '/';
  std::string out;
  out.reserve(path.size());
  if (rooted) out.push_back('/');
  // Where ".." may no longer back up: after the root slash, or after the
  // leading ".." elements of a relative path.
  std::size_t floor = out.size();
  std::size_t i = rooted ? 1 : 0;
  while (i < path.size()) {
    if (path[i] == '/') {
      ++i;
      continue;
    }
    std::size_t j = path.find('/', i);
    if (j == std::string_view::npos) j = path.size();
    const std::string_view elem = path.substr(i, j - i);
    i = j;
    if (elem == ".") continue;
    if (elem == "..") {
      if (out.size() > floor) {
        std::size_t cut = out.rfind('/');
        if (cut == std::string::npos || cut < floor) cut = floor;
        out.resize(cut);
        if (out.size() > floor && out.back() == '/') out.pop_back();
      } else if (!rooted) {
        if (!out.empty()) out.push_back('/');
        out.append("..");
        floor = out.size();
      }
      continue;
    }
    if (!out.empty() && out.back() != '/') out.push_back('/');
    out.append(elem);
  }
  if (out.empty()) return ".";
  return out;
}

std::string joinClean(std::string_view cleanDir, std::string_view name) {
  if (cleanDir == ".") return std::string(name);
  std::string out;
  out.reserve(cleanDir.size() + 1 + name.size());
  out.append(cleanDir);
  if (out.back() != '/') out.push_back('/');
  out.append(name);
  return out;
}

void appendJoined(std::string& cleanDir, std::string_view name) {
  if (cleanDir == ".") {
    cleanDir.assign(name);
    return;
  }
  if (cleanDir.empty() || cleanDir.back() != '/') cleanDir.push_back('/');
  cleanDir.append(name);
}

std::string_view lastElement(std::string_view path) {
  if (path.empty()) return ".";
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  if (path == "/") return path;
  const std::size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

}  // namespace heftscan
