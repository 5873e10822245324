#pragma once
// Runs the built heftscan binary as a child process and captures its output.

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace heftscan::testing {

struct ProcessResult {
  int ExitStatus = -1;  // -1 when killed by a signal
  int Signal = 0;
  bool TimedOut = false;
  std::string Out;
  std::string Err;
};

struct ProcessOptions {
  // Variables set (or, with nullopt, removed) on top of the test's environment.
  std::map<std::string, std::optional<std::string>> Env;
  // Sends SIGINT this long after the start, when set.
  std::optional<std::chrono::milliseconds> InterruptAfter;
  // Kills the child and reports TimedOut past this.
  std::chrono::milliseconds Timeout{60000};
  // The child's working directory, when set.
  std::optional<std::string> WorkingDirectory;
  // The child's limit on open descriptors (soft and hard), when set.
  std::optional<unsigned> OpenFileLimit;
  // The child's limit on its user's processes and threads (soft and hard),
  // when set. Root is not held to it: run the child as another user. POSIX only.
  std::optional<unsigned> ProcessLimit;
  // Where the child's standard output goes: captured in Out, a file opened
  // for writing (StdoutFile, e.g. "/dev/full"), nowhere (closed), or a pipe
  // whose reader has already gone. POSIX only.
  enum class Stdout { Captured, File, Closed, GonePipe };
  Stdout StdoutTo = Stdout::Captured;
  std::string StdoutFile;
  // Called with the child's pid once it runs, e.g. to signal it at a chosen moment.
  std::function<void(int pid, const std::string& outSoFar)> OnOutput;
  // While set and false for what the child has written to standard error so
  // far, its standard output is not read: a child that writes more than the
  // pipe holds waits in that write. POSIX only.
  std::function<bool(const std::string& errSoFar)> ReadOutputWhen;
  // What the pipe of a captured standard output holds, when set and the
  // system lets a pipe be sized (pipesCanBeSized()).
  std::optional<int> OutputPipeBytes;
  // Runs on a thread of its own from the child's start until its output
  // closes, and must return soon once `ended` is set. The child is reaped
  // only after it returns, so its pid is safe to signal. POSIX only.
  std::function<void(int pid, const std::atomic<bool>& ended)> Watch;
};

// Whether ProcessOptions::OutputPipeBytes is honoured here.
bool pipesCanBeSized();

// The environment variable that names the home directory: HOME, or on
// Windows USERPROFILE.
const char* homeVariable();

// Options with the home directory set to `home`, so the history goes to a
// test's own folder.
inline ProcessOptions withHome(const std::string& home) {
  ProcessOptions o;
  o.Env[homeVariable()] = home;
  return o;
}

// Sends SIGINT once, `delay` after `marker` first shows in the child's
// standard output; sets `sent` when it did. POSIX only.
void interruptAfterOutput(ProcessOptions& o, std::string marker, std::chrono::microseconds delay,
                          bool& sent);

// The emulator that runs the tests and the programs built with them
// (HEFTSCAN_TEST_EMULATOR: qemu-user in a Linux cross build), when there is
// one. runProcess starts such programs through it.
std::optional<std::string> testEmulator();

// The path of the binary under test, from HEFTSCAN_BIN, or on Windows the
// program beside the test executable when that is unset.
std::string heftscanBinary();

ProcessResult runProcess(const std::string& program, const std::vector<std::string>& args,
                         const ProcessOptions& options = {});

inline ProcessResult runHeftscanBinary(const std::vector<std::string>& args,
                                       const ProcessOptions& options = {}) {
  return runProcess(heftscanBinary(), args, options);
}

}  // namespace heftscan::testing
