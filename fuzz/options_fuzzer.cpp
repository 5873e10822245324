// Any argument vector: parseArgs never crashes, and every rejection carries
// one of the five messages, whole (prefix, middle and reason).

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "cli/options.h"
#include "fuzz_check.h"

namespace {

using heftscan::fuzz::check;

// substr clamps its length, so a text shorter than the prefix just compares unequal.
bool startsWith(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }
bool endsWith(std::string_view s, std::string_view p) {
  // The size test has to come first: with a text shorter than the suffix the subtraction would
  // wrap and substr would throw.
  return s.size() >= p.size() && s.substr(s.size() - p.size()) == p;
}

// "invalid value \"...\" for flag -NAME: REASON" or the boolean form.
bool wellFormedInvalid(std::string_view text, std::string_view head, std::string_view mid,
                       bool rangeAllowed) {
  if (!startsWith(text, head)) return false;
  // The last occurrence is taken because the quoted value is arbitrary input and may itself
  // contain the middle text.
  const std::size_t at = text.rfind(mid);
  // Head and middle share a space, so they can overlap: in "invalid value for flag -" the middle
  // starts at 13 while the head is 14 long. The second test rejects that before the subtraction
  // below wraps.
  if (at == std::string_view::npos || at < head.size()) return false;
  const std::string_view quoted = text.substr(head.size(), at - head.size());
  // A lone quote would count as both the opening and the closing one, hence the minimum of two.
  if (quoted.size() < 2 || quoted.front() != '"' || quoted.back() != '"') return false;
  return endsWith(text, ": parse error") || (rangeAllowed && endsWith(text, ": value out of range"));
}

bool wellFormedError(std::string_view text) {
  if (startsWith(text, "flag provided but not defined: -")) return true;
  if (startsWith(text, "bad flag syntax: -")) return true;
  if (startsWith(text, "flag needs an argument: -")) return true;
  if (startsWith(text, "invalid value ")) {
    return wellFormedInvalid(text, "invalid value ", " for flag -", true);
  }
  if (startsWith(text, "invalid boolean value ")) {
    return wellFormedInvalid(text, "invalid boolean value ", " for -", false);
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Arguments are separated by NUL bytes, as in /proc/<pid>/cmdline.
  std::vector<std::string> args;
  std::string_view rest(reinterpret_cast<const char*>(data), size);
  // Two NULs in a row give an empty argument, but a NUL at the very end gives none: "a\0\0b\0"
  // becomes "a", "", "b". Input after the 64th argument is ignored.
  while (!rest.empty() && args.size() < 64) {
    const std::size_t nul = rest.find('\0');
    args.emplace_back(rest.substr(0, nul));
    rest = nul == std::string_view::npos ? std::string_view() : rest.substr(nul + 1);
  }

  const heftscan::ParsedArgs r = heftscan::parseArgs(args);
  if (r.Outcome == heftscan::ParseOutcome::Error) {
    check(wellFormedError(r.ErrorText), "rejection without a known message", r.ErrorText);
    return 0;
  }
  check(r.ErrorText.empty(), "error text on success", r.ErrorText);
  check(r.Opts.exclude.size() <= args.size(), "more excludes than arguments");
  if (r.Opts.directory) {
    bool found = false;
    // The directory has to equal one whole argument, so a trimmed or rewritten one fails.
    for (const std::string& a : args) found = found || a == *r.Opts.directory;
    check(found, "directory is none of the arguments", *r.Opts.directory);
    // A directory starting with '-' is accepted only if it is "-" alone or if "--" occurs
    // somewhere among the arguments.
    check(*r.Opts.directory == "-" || !startsWith(*r.Opts.directory, "-") ||
              std::find(args.begin(), args.end(), "--") != args.end(),
          "an option taken as the directory", *r.Opts.directory);
  }
  return 0;
}
