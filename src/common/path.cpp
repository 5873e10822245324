#include "common/path.h"

namespace heftscan {

namespace {

bool isSeparator(char c, PathStyle style) { return c == separatorOf(style); }

// How many leading characters make the root: 1 for "/", 0 for a relative path.
std::size_t rootLength(std::string_view path, PathStyle style) {
  return !path.empty() && isSeparator(path[0], style) ? 1 : 0;
}

// The end of `path` with trailing separators taken off, never into the root.
std::size_t trimmedEnd(std::string_view path, PathStyle style) {
  const std::size_t root = rootLength(path, style);
  std::size_t end = path.size();
  while (end > root && isSeparator(path[end - 1], style)) --end;
  return end;
}

// Where the element that ends at `end` starts; the root's end when none does.
std::size_t elementStart(std::string_view path, std::size_t end, PathStyle style) {
  const std::size_t root = rootLength(path, style);
  while (end > root && !isSeparator(path[end - 1], style)) --end;
  return end;
}

}  // namespace

std::string cleanPath(std::string_view path, PathStyle style) {
  if (path.empty()) return ".";
  const std::size_t root = rootLength(path, style);
  std::string out(path.substr(0, root));
  out.reserve(path.size());
  // Where ".." may no longer back up: after the root, or after the leading
  // ".." elements of a relative path.
  std::size_t floor = out.size();
  std::size_t i = root;
  while (i < path.size()) {
    if (isSeparator(path[i], style)) {
      ++i;
      continue;
    }
    std::size_t j = i;
    while (j < path.size() && !isSeparator(path[j], style)) ++j;
    const std::string_view elem = path.substr(i, j - i);
    i = j;
    if (elem == ".") continue;
    if (elem == "..") {
      if (out.size() > floor) {
        std::size_t cut = out.size();
        while (cut > floor && !isSeparator(out[cut - 1], style)) --cut;
        if (cut > floor) --cut;  // the separator before the dropped element
        out.resize(cut);
      } else if (root == 0) {
        if (!out.empty()) out.push_back(separatorOf(style));
        out.append("..");
        floor = out.size();
      }
      continue;
    }
    if (out.size() > root) out.push_back(separatorOf(style));
    out.append(elem);
  }
  if (out.empty()) return ".";
  return out;
}

std::string joinClean(std::string_view cleanDir, std::string_view name, PathStyle style) {
  std::string out;
  out.reserve(cleanDir.size() + 1 + name.size());
  out.assign(cleanDir);
  appendJoined(out, name, style);
  return out;
}

std::string joinPath(std::string_view dir, std::string_view name, PathStyle style) {
  std::string out;
  out.reserve(dir.size() + 1 + name.size());
  out.assign(dir);
  if (!out.empty() && !isSeparator(out.back(), style)) out.push_back(separatorOf(style));
  out.append(name);
  return out;
}

bool isAbsolute(std::string_view path, PathStyle style) { return rootLength(path, style) > 0; }

std::string parentDir(std::string_view path, PathStyle style) {
  const std::size_t root = rootLength(path, style);
  std::size_t end = elementStart(path, trimmedEnd(path, style), style);
  if (end <= root) return root > 0 ? std::string(path.substr(0, root)) : ".";
  while (end > root && isSeparator(path[end - 1], style)) --end;
  return std::string(path.substr(0, end));
}

std::string_view lastElement(std::string_view path, PathStyle style) {
  if (path.empty()) return ".";
  const std::size_t root = rootLength(path, style);
  const std::size_t end = trimmedEnd(path, style);
  if (end == root) return path.substr(0, root);
  const std::size_t start = elementStart(path, end, style);
  return path.substr(start, end - start);
}

}  // namespace heftscan
