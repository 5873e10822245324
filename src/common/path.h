#pragma once
// Lexical path helpers on '/'-separated text; nothing here touches the disk.

#include <string>
#include <string_view>

namespace heftscan {

// Collapses repeated separators, drops "." elements and resolves ".." against
// the element before it ("/.." stays "/", a leading ".." of a relative path
// stays). The empty path cleans to ".".
std::string cleanPath(std::string_view path);

// cleanPath(dir + "/" + name) for an already clean `dir` and a plain entry
// name (no separator, not "." or ".."), without the general cleaning work.
std::string joinClean(std::string_view cleanDir, std::string_view name);

// Appends `name` to `cleanDir` as joinClean does, in place.
void appendJoined(std::string& cleanDir, std::string_view name);

// The last element, trailing separators ignored: "a/b/" -> "b", "/" -> "/",
// "" -> ".".
std::string_view lastElement(std::string_view path);

}  // namespace heftscan
