#pragma once
// One run of the program, as its ordered stages: parse, choose the root,
// load the history, arm the interrupt, scan with the live progress line,
// report, show the time since the last scan, save the history.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/console.h"
#include "platform/filesystem.h"

namespace heftscan {

// Everything a run touches outside itself, so a test can drive a whole run
// in-process.
struct RunEnv {
  FileSystem& Fs;
  OutputSink& Out;
  OutputSink& Err;
  std::optional<std::string> Home;
  // Arms the interrupt key so that its first press calls the given function.
  std::function<void(std::function<void()>)> ArmInterrupt;
};

// The process's real environment.
RunEnv realRunEnv();

// Runs the program on the arguments after its name; returns the exit status.
int runHeftscan(const std::vector<std::string>& args, RunEnv& env);

}  // namespace heftscan
