#pragma once
// Lexical path helpers; nothing here touches the disk. This module is the
// one place that knows a path's syntax: every function takes a PathStyle,
// the build's own by default, and only the inline functions below and
// path.cpp look at it.
//
// The edge rules, the same in every function:
//   - separators repeat freely: "a//b" is "a/b";
//   - trailing separators do not end an element: "a/b/" is "a/b";
//   - the root is an element of its own: its last element and its parent
//     are the root itself;
//   - the empty path stands for ".".
// Only cleanPath reads "." and ".."; parentDir and lastElement
// take every element as it is written.
//
//   path      cleanPath  parentDir  lastElement
//   ""        "."        "."        "."
//   "/"       "/"        "/"        "/"
//   "//"      "/"        "/"        "/"
//   "a"       "a"        "."        "a"
//   "/a"      "/a"       "/"        "a"
//   "a//b"    "a/b"      "a"        "b"
//   "a/b/"    "a/b"      "a"        "b"
//   "a/./b"   "a/b"      "a/."      "b"
//   "a/.."    "."        "a"        ".."
//
// Windows paths take '\' and '/' alike as separators and write '\'. Their
// root is one of: a drive and a separator ("C:\"), a bare drive ("C:", the
// current folder of drive C, so "C:" + "x" is "C:x"), a share
// ("\\server\share"), a device ("\\?\C:\", "\\.\pipe\"), or a lone
// separator (the top of the current drive). Cleaning writes every
// separator as '\':
//
//   path              cleanPath        parentDir        lastElement
//   "C:/"             "C:\"            "C:/"            "C:/"
//   "C:"              "C:"             "C:"             "C:"
//   "C:a/../.."       "C:.."           "C:a/.."         ".."
//   "C:\a\..\.."      "C:\"            "C:\a\.."        ".."
//   "//srv/share/x"   "\\srv\share\x"  "//srv/share/"   "x"
//   "\\srv\share"     "\\srv\share"    "\\srv\share"    "\\srv\share"
//   "/a/b"            "\a\b"           "/a"             "b"

#include <cstdint>
#include <string>
#include <string_view>

namespace heftscan {

enum class PathStyle : std::uint8_t {
  Posix,    // '/' separates; "/" is the only root
  Windows,  // '\' and '/' separate, '\' is written; drive, share and device roots
};

// The style of the system built for, which the build names
// (HEFTSCAN_WINDOWS_PATHS, set by CMake for Windows).
inline constexpr PathStyle kNativePathStyle = HEFTSCAN_WINDOWS_PATHS ? PathStyle::Windows : PathStyle::Posix;

// The separator a join writes.
constexpr char separatorOf(PathStyle style) { return style == PathStyle::Windows ? '\\' : '/'; }

// Whether `c` separates elements: '/', and on Windows '\' too.
constexpr bool isSeparator(char c, PathStyle style) {
  return c == '/' || (style == PathStyle::Windows && c == '\\');
}

// Whether `c` may name a Windows drive: A to Z, either case.
constexpr bool isDriveLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// Whether a name joins to the clean, non-empty `dir` with no separator
// between: after a separator, and after a bare drive ("C:").
inline bool joinsDirectly(std::string_view dir, PathStyle style) {
  const char last = dir.back();
  if (last == separatorOf(style)) return true;
  return style == PathStyle::Windows && dir.size() == 2 && last == ':' && isDriveLetter(dir[0]);
}

// Collapses repeated separators, drops "." elements and resolves ".." against
// the element before it ("/.." stays "/", a leading ".." of a relative path
// stays). The empty path cleans to ".".
std::string cleanPath(std::string_view path, PathStyle style = kNativePathStyle);

// Whether cleanPath changes more of `path` than its repeated and trailing
// separators: it has an element "." or "..", or is a Windows path with a
// '/'. What the walk joins never has; a path kept as typed may.
bool needsCleaning(std::string_view path, PathStyle style = kNativePathStyle);

// Appends `name` to the clean directory path in `cleanDir`, giving what
// cleanPath(cleanDir + "/" + name) would for a plain entry name (no
// separator, not "." or ".."): "." + "src" -> "src", "/" + "usr" -> "/usr",
// "a" + "b" -> "a/b". An empty `cleanDir` counts as ".". Inline because the
// walk joins once per directory.
// What appendJoined writes before the name: `Head` (empty for "" and ".")
// and then `Sep`, unless it is 0.
struct JoinParts {
  std::string_view Head;
  char Sep;
};
inline JoinParts joinParts(std::string_view cleanDir, PathStyle style = kNativePathStyle) {
  if (cleanDir.empty() || cleanDir == ".") return {{}, 0};
  return {cleanDir, joinsDirectly(cleanDir, style) ? char{0} : separatorOf(style)};
}

inline void appendJoined(std::string& cleanDir, std::string_view name,
                         PathStyle style = kNativePathStyle) {
  const JoinParts parts = joinParts(cleanDir, style);
  if (parts.Head.empty())
    cleanDir.clear();
  else if (parts.Sep != 0)
    cleanDir.push_back(parts.Sep);
  cleanDir.append(name);
}

// `dir` and `name` with one separator between them and no cleaning, for
// paths the system resolves itself (a link's target, whose ".." only the
// system can resolve): "/" + "x" -> "/x", "." + "x" -> "./x",
// "a" + "../x" -> "a/../x". No separator is added after one that ends
// `dir`, nor to an empty `dir`.
std::string joinPath(std::string_view dir, std::string_view name,
                     PathStyle style = kNativePathStyle);

// True when `path` starts at a root: "/", "/a"; not "a", "./a" or "". On
// Windows only a drive with a separator, a share or a device: "C:\a", not
// "C:a" or "\a".
bool isAbsolute(std::string_view path, PathStyle style = kNativePathStyle);

// How many leading characters make the root of `path`, the separator after
// it included: "/a" 1, "a" 0; on Windows "C:\a" 3, "C:a" 2, "\a" 1,
// "\\srv\share\a" 12, "\\?\C:\a" 7, "\\?\UNC\srv\share\a" 18.
std::size_t rootLength(std::string_view path, PathStyle style = kNativePathStyle);

// Everything before the last element, the separators in between dropped:
// "a/b" -> "a", "a//b/" -> "a", "/b" -> "/", "b" -> ".", "/" -> "/".
std::string parentDir(std::string_view path, PathStyle style = kNativePathStyle);

// Takes the first element of the relative path `rest` off it, with the
// separators on either side: "a//b/" gives "a" and leaves "b/", which gives
// "b" and leaves "". Empty when `rest` holds no element.
std::string_view takeElement(std::string_view& rest, PathStyle style = kNativePathStyle);

// The last element, trailing separators ignored: "a/b/" -> "b", "/" -> "/",
// "" -> ".".
std::string_view lastElement(std::string_view path, PathStyle style = kNativePathStyle);

}  // namespace heftscan
