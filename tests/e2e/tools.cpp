/*
 * Finds system tools, runs them and turns their results into text for failure messages. runTool()
 * resolves a bare name through findProgram(), removes make's settings and hands over to
 * runProcess(). The file and CI checks stand alone and keep no state.
 */
#include "e2e/tools.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace heftscan::testing {

std::optional<std::string> findProgram(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::stringstream dirs(path && *path ? path : "/usr/bin:/bin");
  for (std::string dir; std::getline(dirs, dir, ':');) {
    // An empty PATH element means the current directory, as in a shell.
    const std::string candidate = (dir.empty() ? "." : dir) + "/" + name;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return std::nullopt;
}

ProcessResult runTool(const std::string& name, const std::vector<std::string>& args,
                      ProcessOptions options) {
  const auto program = name.find('/') == std::string::npos ? findProgram(name) : name;
  if (!program) {
    // The failure is recorded without ending the test; the caller goes on with a default result.
    ADD_FAILURE() << name << " not found in PATH (./.ci/deps installs it)";
    return {};
  }
  // emplace leaves a value that the caller has set for one of these variables.
  for (const char* var : {"DESTDIR", "MAKEFLAGS", "MFLAGS", "MAKELEVEL"})
    options.Env.emplace(var, std::nullopt);
  return runProcess(*program, args, options);
}

std::string describe(const ProcessResult& r) {
  return "status " + std::to_string(r.ExitStatus) + (r.TimedOut ? " (timed out)" : "") +
         "\nstdout:\n" + r.Out + "\nstderr:\n" + r.Err;
}

std::string readWhole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  // An unreadable file adds nothing, so the result is "".
  s << in.rdbuf();
  return s.str();
}

bool isExecutableFile(const std::string& path) {
  std::error_code ec;
  return std::filesystem::is_regular_file(path, ec) && ::access(path.c_str(), X_OK) == 0;
}

bool underCi() {
  const char* ci = std::getenv("CI");
  return ci && std::string(ci) == "true";
}

}  // namespace heftscan::testing
