#include "support/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <thread>

extern char** environ;

namespace heftscan::testing {

const char* homeVariable() { return "HOME"; }

// Linux sizes a pipe with fcntl; other systems keep their own.
#ifdef F_SETPIPE_SZ
bool pipesCanBeSized() { return true; }
static void sizePipe(int fd, int bytes) { (void)::fcntl(fd, F_SETPIPE_SZ, bytes); }
#else
bool pipesCanBeSized() { return false; }
static void sizePipe(int, int) {}
#endif

void interruptAfterOutput(ProcessOptions& o, std::string marker, std::chrono::microseconds delay,
                          bool& sent) {
  sent = false;
  o.OnOutput = [&sent, marker = std::move(marker), delay](int pid, const std::string& out) {
    // Called with all output so far, so a marker split across two reads is still found. The
    // caller's sent is held by reference and must outlive the run.
    if (sent || out.find(marker) == std::string::npos) return;
    std::this_thread::sleep_for(delay);
    ::kill(pid, SIGINT);
    sent = true;
  };
}

std::string heftscanBinary() {
  const char* p = std::getenv("HEFTSCAN_BIN");
  return p ? p : "heftscan";
}

namespace {

// The ELF identification and machine of a file: "" when it is no ELF file.
std::string machineOf(const std::string& path) {
  char head[20] = {};
  std::ifstream in(path, std::ios::binary);
  if (!in.read(head, sizeof head) || std::memcmp(head, "\x7f" "ELF", 4) != 0) return "";
  // Class, byte order and version; then e_machine, in that byte order.
  return std::string(head + 4, 3) + std::string(head + 18, 2);
}

// A program built for the same machine as this test executable: without a
// binfmt_misc entry the kernel refuses it. The system's own tools run as
// they are.
std::optional<std::string> emulatorFor(const std::string& program) {
  std::optional<std::string> emulator = testEmulator();
  if (!emulator) return std::nullopt;
  static const std::string self = machineOf("/proc/self/exe");
  if (self.empty() || machineOf(program) != self) return std::nullopt;
  return emulator;
}

// Both ends closed on exec, at once where the system can (macOS has no
// pipe2): a child that another thread forks meanwhile could keep them open.
bool openPipe(int fds[2]) {
#ifdef __APPLE__
  return ::pipe(fds) == 0 && ::fcntl(fds[0], F_SETFD, FD_CLOEXEC) == 0 &&
         ::fcntl(fds[1], F_SETFD, FD_CLOEXEC) == 0;
#else
  return ::pipe2(fds, O_CLOEXEC) == 0;
#endif
}

}  // namespace

std::optional<std::string> testEmulator() {
  const char* emulator = std::getenv("HEFTSCAN_TEST_EMULATOR");
  if (emulator == nullptr || *emulator == 0) return std::nullopt;
  return std::string(emulator);
}

ProcessResult runProcess(const std::string& program, const std::vector<std::string>& args,
                         const ProcessOptions& options) {
  ProcessResult r;
  const std::optional<std::string> emulator = emulatorFor(program);
  const std::string& file = emulator ? *emulator : program;
  int outPipe[2], errPipe[2];
  if (!openPipe(outPipe) || !openPipe(errPipe)) return r;
  if (options.OutputPipeBytes) sizePipe(outPipe[0], *options.OutputPipeBytes);

  std::vector<std::string> envStrings;
  for (char** e = environ; *e; ++e) {
    std::string kv = *e;
    std::string key = kv.substr(0, kv.find('='));
    if (!options.Env.count(key)) envStrings.push_back(kv);
  }
  for (const auto& [k, v] : options.Env)
    if (v) envStrings.push_back(k + "=" + *v);
  std::vector<char*> envp;
  for (auto& s : envStrings) envp.push_back(s.data());
  envp.push_back(nullptr);
  std::vector<std::string> argStrings{program};
  if (emulator) argStrings.insert(argStrings.begin(), *emulator);
  argStrings.insert(argStrings.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& s : argStrings) argv.push_back(s.data());
  argv.push_back(nullptr);

  // A pipe with no reader: the child's first write to it fails.
  int gonePipe[2] = {-1, -1};
  if (options.StdoutTo == ProcessOptions::Stdout::GonePipe) {
    if (!openPipe(gonePipe)) return r;
    ::close(gonePipe[0]);
  }
  const pid_t pid = ::fork();
  if (pid == 0) {
    switch (options.StdoutTo) {
      case ProcessOptions::Stdout::Captured:
        ::dup2(outPipe[1], 1);
        break;
      case ProcessOptions::Stdout::File: {
        const int f = ::open(options.StdoutFile.c_str(), O_WRONLY | O_CLOEXEC);
        if (f < 0 || ::dup2(f, 1) < 0) ::_exit(125);
        break;
      }
      case ProcessOptions::Stdout::Closed:  // below, once nothing more is opened
        break;
      case ProcessOptions::Stdout::GonePipe:
        ::dup2(gonePipe[1], 1);
        break;
    }
    ::dup2(errPipe[1], 2);
    int devnull = ::open("/dev/null", O_RDONLY);
    if (devnull >= 0) ::dup2(devnull, 0);
    // Nothing but the three streams goes with it: a tight descriptor limit
    // must leave the child exactly what the test asked for.
    for (int fd = 3; fd < 1024; ++fd) ::close(fd);
    if (options.StdoutTo == ProcessOptions::Stdout::Closed) ::close(1);
    // The child starts with default signal handling and nothing blocked.
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    ::signal(SIGINT, SIG_DFL);
    ::signal(SIGPIPE, SIG_DFL);
    if (options.OpenFileLimit) {
      const rlimit lim{*options.OpenFileLimit, *options.OpenFileLimit};
      if (::setrlimit(RLIMIT_NOFILE, &lim) != 0) ::_exit(126);
    }
    if (options.ProcessLimit) {
      const rlimit lim{*options.ProcessLimit, *options.ProcessLimit};
      if (::setrlimit(RLIMIT_NPROC, &lim) != 0) ::_exit(126);
    }
    if (options.WorkingDirectory && ::chdir(options.WorkingDirectory->c_str()) != 0) ::_exit(127);
    ::execve(file.c_str(), argv.data(), envp.data());
    ::_exit(127);
  }
  ::close(outPipe[1]);
  ::close(errPipe[1]);
  if (gonePipe[1] >= 0) ::close(gonePipe[1]);
  std::atomic<bool> ended{false};
  std::thread watcher;
  if (options.Watch) watcher = std::thread([&] { options.Watch(pid, ended); });
  const auto start = std::chrono::steady_clock::now();
  bool interrupted = false;
  pollfd fds[2] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
  int open = 2;
  char buf[65536];
  while (open > 0) {
    const auto now = std::chrono::steady_clock::now();
    const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(now - start);
    if (elapsed > options.Timeout) {
      r.TimedOut = true;
      ::kill(pid, SIGKILL);
      break;
    }
    int wait = 50;
    if (options.InterruptAfter && !interrupted) {
      if (elapsed >= *options.InterruptAfter) {
        ::kill(pid, SIGINT);
        interrupted = true;
      } else {
        wait = static_cast<int>(std::min<long>(wait, (*options.InterruptAfter - elapsed).count() + 1));
      }
    }
    // Held only while standard error is open: a child that is gone is read out.
    const bool held = fds[1].fd >= 0 && options.ReadOutputWhen && !options.ReadOutputWhen(r.Err);
    fds[0].events = held ? 0 : POLLIN;
    int n = ::poll(fds, 2, wait);
    if (n < 0 && errno != EINTR) break;
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      if (i == 0 && held) continue;
      ssize_t got = ::read(fds[i].fd, buf, sizeof buf);
      if (got <= 0) {
        ::close(fds[i].fd);
        fds[i].fd = -1;
        --open;
      } else {
        (i == 0 ? r.Out : r.Err).append(buf, static_cast<std::size_t>(got));
        if (i == 0 && options.OnOutput) options.OnOutput(pid, r.Out);
      }
    }
  }
  for (auto& f : fds)
    if (f.fd >= 0) ::close(f.fd);
  ended = true;
  if (watcher.joinable()) watcher.join();
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(status)) r.ExitStatus = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) r.Signal = WTERMSIG(status);
  return r;
}

}  // namespace heftscan::testing
