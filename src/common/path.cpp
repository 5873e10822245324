#include "common/path.h"

namespace heftscan {

namespace {

struct Root {
  std::size_t Length = 0;  // leading characters that make it, as typed
  // ".." stops here: true for every root but a bare drive ("C:"), whose
  // ".." elements climb out of that drive's current folder.
  bool Rooted = false;
  bool Absolute = false;  // names one place whatever the current drive
};

// The end of the element that starts at `from`.
std::size_t elementEnd(std::string_view path, std::size_t from, PathStyle style) {
  while (from < path.size() && !isSeparator(path[from], style)) ++from;
  return from;
}

Root windowsRoot(std::string_view p) {
  constexpr PathStyle w = PathStyle::Windows;
  if (p.size() >= 2 && isDriveLetter(p[0]) && p[1] == ':')
    return p.size() >= 3 && isSeparator(p[2], w) ? Root{3, true, true} : Root{2, false, false};
  if (p.empty() || !isSeparator(p[0], w)) return Root{};
  if (p.size() < 2 || !isSeparator(p[1], w)) return Root{1, true, false};
  std::size_t end = 0;
  if (p.size() >= 4 && (p[2] == '?' || p[2] == '.') && isSeparator(p[3], w)) {
    // A device: "\\?\" or "\\.\" and the name after it; a share behind
    // "\\?\UNC\" takes its server and share name too.
    end = elementEnd(p, 4, w);
    const std::string_view name = p.substr(4, end - 4);
    if ((name == "UNC" || name == "unc") && end < p.size()) {
      end = elementEnd(p, end + 1, w);
      if (end < p.size()) end = elementEnd(p, end + 1, w);
    }
    if (end == 4) return Root{1, true, false};
  } else {
    // A share: "\\server\share", both names present.
    const std::size_t server = elementEnd(p, 2, w);
    if (server == 2 || server + 1 >= p.size() || isSeparator(p[server + 1], w))
      return Root{1, true, false};
    end = elementEnd(p, server + 1, w);
  }
  if (end < p.size()) ++end;  // the separator after it belongs to the root
  return Root{end, true, true};
}

Root rootOf(std::string_view path, PathStyle style) {
  if (style == PathStyle::Windows) return windowsRoot(path);
  return !path.empty() && isSeparator(path[0], style) ? Root{1, true, true} : Root{};
}

// The end of `path` with trailing separators taken off, never into the root.
std::size_t trimmedEnd(std::string_view path, std::size_t root, PathStyle style) {
  std::size_t end = path.size();
  while (end > root && isSeparator(path[end - 1], style)) --end;
  return end;
}

// Where the element that ends at `end` starts; the root's end when none does.
std::size_t elementStart(std::string_view path, std::size_t root, std::size_t end, PathStyle style) {
  while (end > root && !isSeparator(path[end - 1], style)) --end;
  return end;
}

void appendSeparated(std::string& out, std::string_view elem, PathStyle style) {
  if (!out.empty() && !joinsDirectly(out, style)) out.push_back(separatorOf(style));
  out.append(elem);
}

}  // namespace

std::string cleanPath(std::string_view path, PathStyle style) {
  if (path.empty()) return ".";
  const Root root = rootOf(path, style);
  std::string out;
  out.reserve(path.size());
  for (std::size_t k = 0; k < root.Length; ++k)
    out.push_back(isSeparator(path[k], style) ? separatorOf(style) : path[k]);
  // Where ".." may no longer back up: after the root, or after the leading
  // ".." elements of a relative path.
  std::size_t floor = out.size();
  for (std::string_view rest = path.substr(root.Length); !rest.empty();) {
    const std::string_view elem = takeElement(rest, style);
    if (elem.empty() || elem == ".") continue;
    if (elem == "..") {
      if (out.size() > floor) {
        std::size_t cut = elementStart(out, floor, out.size(), style);
        if (cut > floor) --cut;  // the separator before the dropped element
        out.resize(cut);
        if (out == ".") out.clear();  // only the guard below puts a "." here
      } else if (!root.Rooted) {
        appendSeparated(out, "..", style);
        floor = out.size();
      }
      continue;
    }
    // A relative path whose first element reads "X:" would turn into a
    // drive once its "." is dropped: keep a "." in front of it.
    if (out.empty() && style == PathStyle::Windows && root.Length == 0 && elem.size() >= 2 &&
        isDriveLetter(elem[0]) && elem[1] == ':')
      out.push_back('.');
    appendSeparated(out, elem, style);
  }
  if (out.empty()) return ".";
  return out;
}

std::string joinPath(std::string_view dir, std::string_view name, PathStyle style) {
  std::string out(dir);
  if (!out.empty() && !isSeparator(out.back(), style) && !joinsDirectly(out, style))
    out.push_back(separatorOf(style));
  out.append(name);
  return out;
}

bool needsCleaning(std::string_view path, PathStyle style) {
  std::size_t start = 0;
  for (std::size_t i = 0; i <= path.size(); ++i) {
    if (i < path.size() && !isSeparator(path[i], style)) continue;
    const std::string_view elem = path.substr(start, i - start);
    if (elem == "." || elem == "..") return true;
    if (i < path.size() && path[i] != separatorOf(style)) return true;
    start = i + 1;
  }
  return false;
}

bool isAbsolute(std::string_view path, PathStyle style) { return rootOf(path, style).Absolute; }

std::size_t rootLength(std::string_view path, PathStyle style) {
  return rootOf(path, style).Length;
}

std::string parentDir(std::string_view path, PathStyle style) {
  const std::size_t root = rootLength(path, style);
  std::size_t end = elementStart(path, root, trimmedEnd(path, root, style), style);
  if (end <= root) return root > 0 ? std::string(path.substr(0, root)) : ".";
  while (end > root && isSeparator(path[end - 1], style)) --end;
  // Separators repeated after a one-character Windows root count as one:
  // kept, a parent such as "\\a" would read as the start of a share.
  std::size_t from = root;
  if (root == 1 && style == PathStyle::Windows)
    while (from < end && isSeparator(path[from], style)) ++from;
  return std::string(path.substr(0, root)) + std::string(path.substr(from, end - from));
}

std::string_view takeElement(std::string_view& rest, PathStyle style) {
  const auto skipSeparators = [&](std::size_t i) {
    while (i < rest.size() && isSeparator(rest[i], style)) ++i;
    return i;
  };
  const std::size_t start = skipSeparators(0), end = elementEnd(rest, start, style);
  const std::string_view elem = rest.substr(start, end - start);
  rest.remove_prefix(skipSeparators(end));
  return elem;
}

std::string_view lastElement(std::string_view path, PathStyle style) {
  if (path.empty()) return ".";
  const std::size_t root = rootLength(path, style);
  const std::size_t end = trimmedEnd(path, root, style);
  if (end == root) return path.substr(0, root);
  const std::size_t start = elementStart(path, root, end, style);
  return path.substr(start, end - start);
}

}  // namespace heftscan
