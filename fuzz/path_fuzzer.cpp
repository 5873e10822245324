// Any text: the path helpers never crash and agree with plain reference
// versions; cleanPath is idempotent and agrees with joinClean; a path's
// parent and last element join back to the same place, in the Windows
// style too; shortenPath
// keeps a byte prefix within the limit; the text a terminal is shown holds
// no control character.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/path.h"
#include "common/text.h"
#include "output/progress.h"
#include "fuzz_check.h"
#include "support/lookups.h"

using heftscan::fuzz::check;

namespace {

// Element by element, the obvious way.
std::string referenceClean(std::string_view path) {
  // A rooted path starts with '/'. The flag decides both the first character of the result and
  // what happens to a ".." that has nothing left to remove.
  const bool rooted = !path.empty() && path[0] == '/';
  std::vector<std::string_view> stack;
  std::size_t i = 0;
  // The bound is <= so that the element after the last slash is read too. That turn sets i to
  // path.size() + 1, which ends the loop, and an empty path still gets one turn with an empty
  // element.
  while (i <= path.size()) {
    std::size_t j = path.find('/', i);
    if (j == std::string_view::npos) j = path.size();
    const std::string_view elem = path.substr(i, j - i);
    i = j + 1;
    if (elem.empty() || elem == ".") continue;
    if (elem == "..") {
      // A ".." removes the element before it unless that is itself a kept "..". In "a/../../b" the
      // first ".." removes "a", the second is kept, and the result is "../b". In a rooted path a
      // surplus ".." is dropped, so "/../a" gives "/a".
      if (!stack.empty() && stack.back() != "..") {
        stack.pop_back();
      } else if (!rooted) {
        stack.push_back(elem);
      }
      continue;
    }
    stack.push_back(elem);
  }
  std::string out = rooted ? "/" : "";
  for (std::size_t k = 0; k < stack.size(); ++k) {
    if (k > 0) out += '/';
    out += stack[k];
  }
  // A rooted result holds at least "/", so it is a relative path that can cancel out to nothing,
  // as "a/.." does, and then reads as ".".
  return out.empty() ? "." : out;
}

// Works on the path as typed, without cleaning it first: trailing slashes are skipped, then the
// text after the slash before them is taken. For "a/b//", end is 2 and slash is 1, which leaves
// "b". An empty path gives "." and one made of slashes alone gives "/".
std::string_view referenceLast(std::string_view path) {
  if (path.empty()) return ".";
  const std::size_t end = path.find_last_not_of('/');
  if (end == std::string_view::npos) return "/";
  const std::size_t slash = path.rfind('/', end);
  return path.substr(slash == std::string_view::npos ? 0 : slash + 1,
                     slash == std::string_view::npos ? end + 1 : end - slash);
}

// Cuts off the last element and then the whole run of slashes in front of it. For "a//b/", end is
// 3, slash is 2 and keep is 0, so the parent is "a". For "/a" nothing but slashes remains and the
// answer is "/", while "a" has no slash and gives ".".
std::string referenceParent(std::string_view path) {
  const std::size_t end = path.find_last_not_of('/');
  if (end == std::string_view::npos) return path.empty() ? "." : "/";
  const std::size_t slash = path.rfind('/', end);
  if (slash == std::string_view::npos) return ".";
  const std::size_t keep = path.find_last_not_of('/', slash);
  return keep == std::string_view::npos ? "/" : std::string(path.substr(0, keep + 1));
}

// States the exact result for both sides of the limit, in bytes and not in characters.
void checkShorten(std::string_view path, std::size_t maxLen) {
  const std::string shown = heftscan::shortenPath(path, maxLen);
  if (path.size() <= maxLen) {
    check(shown == path, "a short path was changed", path);
    return;
  }
  // The dots count towards the limit: with maxLen 10, a path of 12 bytes keeps 7 and gains 3.
  // Below 3 the subtraction would wrap, so keep is 0 and the expected text is the three dots
  // alone, even though that is longer than maxLen.
  const std::size_t keep = maxLen > 3 ? maxLen - 3 : 0;
  check(shown.size() == keep + 3, "a cut path has the wrong length", shown);
  check(shown.compare(0, keep, path.substr(0, keep)) == 0, "a cut path is no prefix", shown);
  check(shown.compare(keep, 3, "...") == 0, "a cut path does not end in ...", shown);
}

// The C0 range, DEL and the C1 range, as code points.
bool isControl(char32_t cp) { return cp < 0x20 || (cp >= 0x7F && cp <= 0x9F); }

void checkTerminalSafe(std::string_view in) {
  const std::string out = heftscan::terminalSafe(in);
  bool hadControl = false;
  for (std::size_t i = 0; i < in.size();) {
    // The byte is taken before decodeUtf8 runs, because that call is what moves i, on malformed
    // input as well: the loop has no step of its own.
    const auto b = static_cast<unsigned char>(in[i]);
    char32_t cp;
    if (heftscan::decodeUtf8(in, i, cp)) {
      hadControl = hadControl || isControl(cp);
    } else {
      // A byte from 0x80 to 0x9F that is not part of valid UTF-8 counts as a control too, since a
      // terminal in an 8-bit mode can act on it as C1.
      hadControl = hadControl || (b >= 0x80 && b <= 0x9F);
    }
  }
  for (std::size_t i = 0; i < out.size();) {
    const auto b = static_cast<unsigned char>(out[i]);
    char32_t cp;
    if (heftscan::decodeUtf8(out, i, cp)) {
      check(!isControl(cp), "a control character reaches the terminal", out);
    } else {
      check(b < 0x80 || b > 0x9F, "a lone C1 byte reaches the terminal", out);
    }
  }
  // Together with the count below, this limits what terminalSafe may do: clean text passes through
  // byte for byte, and a control character has to be replaced one for one, not dropped or
  // expanded.
  if (!hadControl) check(out == in, "text without controls was changed", in);
  check(heftscan::utf8Length(out) == heftscan::utf8Length(in), "character count changed", in);
}

// The Windows style, which has no plain reference: its own agreements.
void checkWindows(std::string_view path, std::string_view name) {
  // Passed to each helper here, so the rules under test do not depend on the platform the fuzzer
  // runs on.
  constexpr heftscan::PathStyle w = heftscan::PathStyle::Windows;
  const std::string clean = heftscan::cleanPath(path, w);
  check(heftscan::cleanPath(clean, w) == clean, "Windows cleanPath is not idempotent", path);
  check(clean.find('/') == std::string::npos, "Windows cleanPath left a '/'", path);
  const std::string_view last = heftscan::lastElement(path, w);
  const std::string parent = heftscan::parentDir(path, w);
  // At a root both are the root itself, which does not join to itself.
  if (parent != last)
    check(heftscan::cleanPath(heftscan::joinPath(parent, last, w), w) == clean,
          "Windows parent and last element do not join back to the path", path);
  // A separator or a colon would make the name more than one plain element, and "." or ".." would
  // vanish in cleaning, so the equalities below are not expected of them. The name can still hold
  // a NUL, as the input is split at the first one alone.
  const bool plainName = !name.empty() && name != "." && name != ".." &&
                         name.find_first_of("/\\:") == std::string_view::npos &&
                         name.find('\0') == std::string_view::npos;
  // "\\server" or "\\.\UNC\server" with no share is no root yet: a name
  // joined to it becomes the share, as Windows reads it.
  // Device paths ("\\?\", "\\.\") are taken as typed, share and all.
  const bool twoSeparators = clean.size() >= 2 && clean[0] == '\\' && clean[1] == '\\';
  const bool device = twoSeparators && clean.size() >= 4 && (clean[2] == '?' || clean[2] == '.') &&
                      clean[3] == '\\';
  const bool incompleteShare = twoSeparators && (device || !heftscan::isAbsolute(clean, w));
  if (!plainName || incompleteShare) return;
  const std::string joined = heftscan::testing::joinClean(clean, name, w);
  // "C:x" is relative to the current directory of drive C, whereas "C:\x" starts at its root. A
  // separator added after a bare drive would therefore name another place. After a clean path that
  // already ends in a separator the extra one does no harm, because cleaning folds it.
  const bool bareDrive = clean.back() != '\\' && heftscan::joinsDirectly(clean, w);
  check(joined == heftscan::cleanPath(clean + (bareDrive ? "" : "\\") + std::string(name), w),
        "Windows joinClean differs from cleaning the joined text", joined);
  check(heftscan::lastElement(joined, w) == name, "the Windows joined name is not the last element", joined);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  // Up to the first NUL: a path; after it: an entry name.
  const std::size_t nul = input.find('\0');
  // Without a NUL, nul is npos and substr takes the whole input, so this line needs no special
  // case. The name does: npos + 1 wraps to 0 and would return the whole input again.
  const std::string_view path = input.substr(0, nul);
  const std::string_view name =
      nul == std::string_view::npos ? std::string_view() : input.substr(nul + 1);

  const std::string clean = heftscan::cleanPath(path);
  check(clean == referenceClean(path), "cleanPath differs from the element-wise cleaning", path);
  check(heftscan::cleanPath(clean) == clean, "cleanPath is not idempotent", path);

  const std::string_view last = heftscan::lastElement(path);
  check(last == referenceLast(path), "lastElement differs", path);
  const std::string parent = heftscan::parentDir(path);
  check(parent == referenceParent(path), "parentDir differs", path);
  check(heftscan::cleanPath(heftscan::joinPath(parent, last)) == clean,
        "parent and last element do not join back to the path", path);

  // Backslash and colon are ordinary characters in this style, so fewer names are ruled out than
  // in checkWindows.
  const bool plainName = !name.empty() && name != "." && name != ".." &&
                         name.find('/') == std::string_view::npos &&
                         name.find('\0') == std::string_view::npos;
  if (plainName) {
    const std::string joined = heftscan::testing::joinClean(clean, name);
    // When clean is "/" the text becomes "//name", and the outer cleanPath folds the double slash
    // before the comparison.
    check(joined == heftscan::cleanPath(clean + "/" + std::string(name)),
          "joinClean differs from cleaning the joined text", joined);
    check(heftscan::lastElement(joined) == name, "the joined name is not the last element",
          joined);
  }

  checkWindows(path, name);
  checkShorten(path, heftscan::kShownDirLength);
  // The length of the name doubles as a limit, which lets the input choose small and odd limits, 0
  // among them when there is no name.
  checkShorten(path, name.size());
  // Given the whole input and not just the path, so that the NUL and what follows it are tested as
  // well.
  checkTerminalSafe(input);
  return 0;
}
