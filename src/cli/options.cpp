/*
 * Turns the argument list into a ParsedArgs: the options, an outcome and, on failure, a message.
 * parseArgs walks the arguments once from the left, looks each option up in a constant table and
 * hands its value to the parser for that kind. The first bad argument ends the walk with an error.
 * Help and version are applied after the walk, so a later error still wins over them, except that
 * "-h" returns at once. Nothing is printed here; the usage and version texts are returned as
 * strings.
 */
#include "cli/options.h"

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <optional>
#include <string_view>
#include <utility>

#include "cli/quote.h"
#include "common/duration.h"
#include "common/version.h"

namespace heftscan {

namespace {

enum class OptionId { Help, Top, SlowThreshold, Version, Exclude };

// Name is stored without dashes, because parseArgs strips one or two of them before it compares.
// IsBool decides whether the option may take the next argument as its value.
struct OptionDef {
  OptionId Id;
  std::string_view Name;
  bool IsBool;
  std::string_view Description;  // documentation only: the usage text does not list options
};

// A new row also needs a branch in parseArgs. There, a boolean other than Help sets the version
// flag, and a valued option other than Exclude and Top is read as a duration.
constexpr OptionDef kOptions[] = {
    {OptionId::Help, "help", true, "Show this help message"},
    {OptionId::Top, "top", false, "Number of top-largest directories to display (default 15)"},
    {OptionId::SlowThreshold, "slow-threshold", false,
     "Max time to scan a directory before skipping it (e.g., 2s, 500ms)"},
    {OptionId::Version, "version", true, "Show version"},
    {OptionId::Exclude, "exclude", false, "Specify paths to ignore (repeatable)"},
};

// These are views of literals, so they stay valid after parseInt32 returns them. An empty view
// means success.
constexpr std::string_view kParseError = "parse error";
constexpr std::string_view kRangeError = "value out of range";

// Accepts these exact spellings, so "tRUE" or "yes" is refused. An unknown word sets `out` to
// false as well, so the return value has to be checked before `out` is used.
bool parseBool(std::string_view s, bool& out) {
  static constexpr std::string_view kWords[] = {"1", "t", "T", "TRUE",  "true",  "True",
                                                "0", "f", "F", "FALSE", "false", "False"};
  // The position carries the answer: "T" is at 2 and reads as true, "False" is at 11 and reads as
  // false. New words must keep the true ones first and the 6 below in step.
  const std::string_view* w = std::find(std::begin(kWords), std::end(kWords), s);
  out = w - kWords < 6;  // the first six are true
  return w != std::end(kWords);
}

int digitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  c = static_cast<char>(c | 0x20);  // ASCII letters to lower case
  if (c >= 'a' && c <= 'z') return c - 'a' + 10;
  // Larger than any base in use, so the caller's single test `digit >= base` rejects foreign
  // characters and digits too high for the base alike.
  return 99;
}

// A signed 32-bit integer with an optional sign and base prefix: 0b/0B, 0o/0O,
// 0x/0X, or a leading 0 for octal. Underscores separate digits only: each one
// sits between two digits, or between a prefix and a digit ("1_000", "0x_ff";
// not "_1", "1__0", "1_"). The whole text must be a well-formed number before
// its range is judged, so "99999999999x" is a parse error.
std::string_view parseInt32(std::string_view s, std::int32_t& out) {
  // The sign is removed before the prefix is looked for, so "-0x10" is read as -16. `out` is
  // written on success alone and keeps its old value otherwise.
  const bool negative = s.starts_with('-');
  if (negative || s.starts_with('+')) s.remove_prefix(1);
  if (s.empty()) return kParseError;
  int base = 10;
  bool afterDigit = false;  // or after a prefix
  if (s[0] == '0') {
    // A prefix needs something after it, hence the three characters. A bare "0x" falls through to
    // octal, where 'x' is no digit, and becomes a parse error.
    const char p = s.size() >= 3 ? static_cast<char>(s[1] | 0x20) : '\0';
    if (p == 'b' || p == 'o' || p == 'x') {
      base = p == 'b' ? 2 : p == 'o' ? 8 : 16;
      s.remove_prefix(2);
      // Lets an underscore follow the prefix directly, as in "0x_ff".
      afterDigit = true;
    } else {
      // The leading 0 stays a digit, so "0" and "0_7" are well formed.
      base = 8;
    }
  }
  // The negative side reaches one further: "-2147483648" is accepted, while "2147483648" is out of
  // range.
  const std::uint64_t limit = negative ? 0x8000'0000 : 0x7FFF'FFFF;
  std::uint64_t magnitude = 0;
  for (const char c : s) {
    if (c == '_') {
      if (!afterDigit) return kParseError;
      afterDigit = false;
      continue;
    }
    const int digit = digitValue(c);
    if (digit >= base) return kParseError;
    afterDigit = true;
    // Held just past the limit, so that it cannot wrap while the rest is read.
    magnitude = std::min(limit + 1, magnitude * static_cast<std::uint64_t>(base) +
                                        static_cast<std::uint64_t>(digit));
  }
  // Catches an underscore at the end, as in "1_" or "0x_", which no later digit has made valid.
  if (!afterDigit) return kParseError;
  if (magnitude > limit) return kRangeError;
  // The negation is done in unsigned 64-bit arithmetic, where it wraps in a defined way, and the
  // cast keeps the low 32 bits. A magnitude of 2147483648 thus becomes the smallest int32 without
  // a signed overflow.
  out = negative ? static_cast<std::int32_t>(0 - magnitude) : static_cast<std::int32_t>(magnitude);
  return {};
}

// Starts from a fresh ParsedArgs, so options read before the bad argument do not reach the caller.
ParsedArgs failure(std::string text) {
  ParsedArgs r;
  r.Outcome = ParseOutcome::Error;
  r.ErrorText = std::move(text);
  return r;
}

std::string invalidValue(std::string_view value, std::string_view name, std::string_view reason) {
  return "invalid value " + quote(value) + " for flag -" + std::string(name) + ": " +
         std::string(reason);
}

}  // namespace

ParsedArgs parseArgs(const std::vector<std::string>& args) {
  ParsedArgs r;
  Options& opts = r.Opts;
  std::size_t next = 0;
  while (next < args.size()) {
    const std::string_view arg = args[next];
    // A lone "-" is too short to be an option and counts as the directory, like any argument
    // without a leading dash. The length test also makes arg[1] below valid.
    if (arg.size() < 2 || arg[0] != '-') break;
    if (arg == "--") {
      ++next;
      break;
    }
    std::string_view name = arg.substr(arg[1] == '-' ? 2 : 1);
    // The name has at least one character here, because "-" and "--" were dealt with above.
    // "---top" and "--=5" are refused.
    if (name[0] == '-' || name[0] == '=') return failure("bad flag syntax: " + std::string(arg));
    ++next;

    const std::size_t eq = name.find('=');
    // Kept apart from the value, since "-exclude=" gives an empty value while "-exclude" gives
    // none and takes the next argument.
    const bool hasValue = eq != std::string_view::npos;
    std::string_view value = hasValue ? name.substr(eq + 1) : std::string_view();
    name = name.substr(0, eq);

    const OptionDef* def = std::find_if(std::begin(kOptions), std::end(kOptions),
                                        [&](const OptionDef& d) { return d.Name == name; });
    if (def == std::end(kOptions)) {
      // "h" is not in the table, so it is tested once the lookup has failed. A row named "h" would
      // take precedence.
      if (name == "h") {
        r.Outcome = ParseOutcome::Usage;
        return r;
      }
      return failure("flag provided but not defined: -" + std::string(name));
    }

    if (def->IsBool) {
      // A boolean without "=" means true and leaves the next argument alone. In "-help false" the
      // word "false" is therefore the directory, whereas "-help=false" switches help off.
      bool on = true;
      if (hasValue && !parseBool(value, on)) {
        return failure("invalid boolean value " + quote(value) + " for -" + std::string(name) +
                       ": " + std::string(kParseError));
      }
      (def->Id == OptionId::Help ? opts.help : opts.version) = on;
      continue;
    }

    if (!hasValue) {
      if (next == args.size()) return failure("flag needs an argument: -" + std::string(name));
      // The next argument is taken whatever it looks like, so "-top -5" sets top to -5 and is not
      // read as two options.
      value = args[next++];
    }
    if (def->Id == OptionId::Exclude) {
      // Repeated excludes add up, while a repeated -top or -slow-threshold replaces the earlier
      // value.
      opts.exclude.emplace_back(value);
    } else if (def->Id == OptionId::Top) {
      const std::string_view problem = parseInt32(value, opts.top);
      if (!problem.empty()) return failure(invalidValue(value, name, problem));
    } else if (const std::optional<std::chrono::nanoseconds> d = parseDuration(value)) {
      opts.slowThreshold = *d;
    } else {
      return failure(invalidValue(value, name, kParseError));
    }
  }
  if (next < args.size()) opts.directory = args[next];

  // Help wins when both flags are set. With neither, the outcome keeps the default of ParsedArgs.
  if (opts.help) {
    r.Outcome = ParseOutcome::Usage;
  } else if (opts.version) {
    r.Outcome = ParseOutcome::Version;
  }
  return r;
}

std::string usageText() {
  return "Usage: heftscan [directory] [--top <N>] [--slow-threshold <duration>]\n"
         "                         [--exclude <path>] (repeatable)\n"
         "                         [--help] [--version]\n"
         "\n"
         "Simple BFS across all subdirectories in one thread, prints immediate progress,\n"
         "partial results if interrupted, and shows file-type proportions in each directory.\n"
         "Compiles on all platforms without OS-specific calls.\n";
}

std::string versionLine() { return std::string("heftscan version: ") + kVersion + "\n"; }

}  // namespace heftscan
