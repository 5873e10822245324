#pragma once
// One run of the program, as its ordered stages: parse, choose the root,
// load the history, arm the interrupt, scan with the live progress line,
// report, show the time since the last scan, save the history.

#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "common/result.h"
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
  // Arms the interrupt key so that its first press calls the given function;
  // an error when the key's watcher cannot be started.
  std::function<Status(std::function<void()>)> ArmInterrupt;
  // Starts the status line's and the history reader's threads; unset, a
  // plain startThread. A test refuses some to play a system out of them.
  std::function<Result<std::thread>(std::function<void()>)> StartThread;
};

// The process's real environment.
RunEnv realRunEnv();

// Runs the program on the arguments after its name; returns the exit status
// (cli/exit_status.h). A thread or memory that cannot be had ends the run
// with one line on standard error, before anything is saved.
int runHeftscan(const std::vector<std::string>& args, RunEnv& env);

}  // namespace heftscan
