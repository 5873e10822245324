#include "cli/options.h"

#include "common/version.h"

// Temporary minimal parser until the full option syntax lands.
namespace heftscan {

ParsedArgs parseArgs(const std::vector<std::string>& args) {
  ParsedArgs r;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "-h" || a == "-help") { r.Outcome = ParseOutcome::Usage; return r; }
    if (a == "-version") { r.Outcome = ParseOutcome::Version; return r; }
    if (a == "-top" && i + 1 < args.size()) { r.Opts.top = std::stoi(args[++i]); continue; }
    if (a == "-exclude" && i + 1 < args.size()) { r.Opts.exclude.push_back(args[++i]); continue; }
    r.Opts.directory = a;
    break;
  }
  return r;
}

std::string usageText() { return "Usage: heftscan\n"; }
std::string versionLine() { return std::string("heftscan version: ") + kVersion + "\n"; }

}  // namespace heftscan
