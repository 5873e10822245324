#pragma once
// The system tools that the install, package, release and completion tests
// drive: found in PATH, run with a clean make environment, their results
// described for failure messages.

#include <optional>
#include <string>
#include <vector>

#include "support/process.h"

namespace heftscan::testing {

// The path of `name` in PATH, or nullopt.
std::optional<std::string> findProgram(const std::string& name);

// Runs a tool found in PATH (or given by path); a missing tool is a test
// failure of its own. Settings of an outer make or install do not reach it.
ProcessResult runTool(const std::string& name, const std::vector<std::string>& args,
                      ProcessOptions options = {});

// Status, stdout and stderr, for a failure message.
std::string describe(const ProcessResult& r);

// The whole file, or "" when it cannot be read.
std::string readWhole(const std::string& path);

bool isExecutableFile(const std::string& path);

// True under CI (CI=true), where .ci/deps has installed every tool, so a
// missing one is a failure rather than a reason to skip.
bool underCi();

}  // namespace heftscan::testing

// Ends the test when `found` (an optional path) is empty: a failure under CI,
// a skip elsewhere.
#define HEFTSCAN_REQUIRE_TOOL(found, what)                                     \
  do {                                                                         \
    if (!(found)) {                                                            \
      if (::heftscan::testing::underCi()) FAIL() << (what) << " is missing";   \
      GTEST_SKIP() << (what) << " is missing (./.ci/deps installs it)";        \
    }                                                                          \
  } while (false)
