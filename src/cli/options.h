#pragma once
// The command line: options with one or two dashes, "-x v" or "-x=v",
// parsing stops at the first argument that is not an option.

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
  std::vector<std::string> exclude;  // every -exclude, in command-line order
  std::optional<std::string> directory;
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

// Parses the arguments after the program name.
ParsedArgs parseArgs(const std::vector<std::string>& args);

// The seven-line usage text, each line ending in a line feed.
std::string usageText();

// "heftscan version: <version>\n".
std::string versionLine();

}  // namespace heftscan
