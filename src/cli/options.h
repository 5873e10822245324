#pragma once
// The command line: options with one or two dashes, "-x v" or "-x=v", then an
// optional directory. Parsing stops at the first argument that is not an
// option (a lone "-" included) or after "--", which is dropped.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace heftscan {

struct Options {
  bool help = false;
  std::int32_t top = 15;
  std::chrono::nanoseconds slowThreshold = std::chrono::seconds(2);
  bool version = false;
  std::vector<std::string> exclude;      // every -exclude, unchanged, in command-line order
  std::optional<std::string> directory;  // the first argument left; any others are ignored
};

enum class ParseOutcome {
  Run,      // scan with Opts
  Usage,    // -h or -help: print the usage text, exit 0
  Version,  // -version: print the version line, exit 0
  Error,    // print ErrorText, a line break and the usage text, exit 2
};

struct ParsedArgs {
  ParseOutcome Outcome = ParseOutcome::Run;
  Options Opts;
  std::string ErrorText;  // without the line break
};

// Parses the arguments after the program name; never throws on odd input.
// A repeated option keeps its last value. -help and -version take no separate
// value but accept "=1|t|T|TRUE|true|True|0|f|F|FALSE|false|False"; -help wins
// over -version. -h, --h and -h=<anything> ask for the usage at once.
// -top reads a signed 32-bit integer: optional sign, then decimal, 0b/0o/0x
// (either case) or a leading 0 for octal, with "_" allowed only between digits
// or after a prefix. -slow-threshold reads a duration (see parseDuration).
// The first bad argument ends parsing with its message in ErrorText.
ParsedArgs parseArgs(const std::vector<std::string>& args);

// The seven-line usage text, each line ending in a line feed.
std::string usageText();

// "heftscan version: <version>\n".
std::string versionLine();

}  // namespace heftscan
