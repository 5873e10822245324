#include "cli/run.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <thread>

#include "cli/exit_status.h"
#include "cli/options.h"
#include "common/bounded_queue.h"
#include "common/path.h"
#include "common/handoff.h"
#include "common/start_thread.h"
#include "common/stop_request.h"
#include "common/text.h"
#include "history/history.h"
#include "output/progress.h"
#include "output/report.h"
#include "platform/environment.h"
#include "platform/hints.h"
#include "platform/interrupt.h"
#include "scan/bfs_scan.h"

namespace heftscan {

namespace {

// Below this many directories a walk may hold, the history is read before
// the walk instead of beside it.
constexpr std::size_t kFewDescriptors = 8;

std::string chooseRoot(FileSystem& fs, const std::optional<std::string>& directory) {
  // Asked every time, even when a directory is given.
  const PathStatus slash = fs.status("/");
  if (directory) return *directory;
  return slash == PathStatus::Missing ? "." : "/";
}

Result<std::thread> startRunThread(RunEnv& env, std::function<void()> f) {
  return env.StartThread ? env.StartThread(std::move(f)) : startThread(std::move(f));
}

// Standard output, flushed: status 1 and the reason on standard error when
// any of it could not be written.
int finalStatus(RunEnv& env, int status) {
  env.Out.flush();
  const std::optional<Error> failed = env.Out.writeError();
  if (!failed) return status;
  env.Err.write("heftscan: " + failed->Text + "\n");
  return status == kExitSuccess ? kExitWriteError : status;
}

int outOfResources(RunEnv& env, const Error& e) {
  env.Err.write("heftscan: " + e.Text + "\n");
  return kExitOutOfResources;
}

// A thread that is joined however the run leaves, an exception included: a
// std::thread destroyed while joinable ends the process.
struct JoinedThread {
  std::thread Thread;
  JoinedThread() = default;
  JoinedThread(const JoinedThread&) = delete;
  JoinedThread& operator=(const JoinedThread&) = delete;
  ~JoinedThread() {
    if (Thread.joinable()) Thread.join();
  }
};

// The status line's thread and its ending: the queue closed, the done
// signal taken, the thread joined, once, however the run leaves.
class ProgressLine {
 public:
  ProgressLine(BoundedQueue<progressUpdate>& queue, Handoff<bool>& done) : queue_(queue), done_(done) {}
  ProgressLine(const ProgressLine&) = delete;
  ProgressLine& operator=(const ProgressLine&) = delete;
  ~ProgressLine() { finish(); }

  // False when the thread could not be started: the walk goes on without
  // the line.
  bool start(RunEnv& env, const StopRequest& stop) {
    Result<std::thread> t = startRunThread(env, [this, &env, &stop] {
      try {
        progressReporter(stop, queue_, done_, env.Out);
      } catch (const std::bad_alloc&) {
        outOfMemory_ = true;
        done_.send(true);
      }
    });
    if (!t.ok()) return false;
    thread_.Thread = std::move(t.value());
    return true;
  }

  void finish() {
    if (!thread_.Thread.joinable()) return;
    queue_.close();
    (void)done_.receive();
    thread_.Thread.join();
  }

  // Read after finish().
  bool outOfMemory() const { return outOfMemory_; }

 private:
  BoundedQueue<progressUpdate>& queue_;
  Handoff<bool>& done_;
  bool outOfMemory_ = false;
  JoinedThread thread_;
};

constexpr std::string_view kOutOfMemory = "heftscan: out of memory\n";

int runSequence(const std::vector<std::string>& args, RunEnv& env);

}  // namespace

RunEnv realRunEnv() {
  // Before anything is opened: no file may take a standard stream's number.
  guardStandardStreams();
  countContinues();
  return RunEnv{realFileSystem(), standardOutput(), standardError(), homeDirectory(),
                [](std::function<void()> f) { return startInterruptWatcher(std::move(f)); }, nullptr};
}

int runHeftscan(const std::vector<std::string>& args, RunEnv& env) {
  // The last resort: every thread has been joined by the time the exception
  // gets here, and the history is saved only at the very end.
  try {
    return runSequence(args, env);
  } catch (const std::bad_alloc&) {
    env.Err.write(kOutOfMemory);
    return kExitOutOfResources;
  }
}

namespace {

int runSequence(const std::vector<std::string>& args, RunEnv& env) {
  ParsedArgs parsed = parseArgs(args);
  switch (parsed.Outcome) {
    case ParseOutcome::Error:
      env.Err.write(parsed.ErrorText + "\n");
      env.Out.write(usageText());
      return finalStatus(env, kExitUsageError);
    case ParseOutcome::Usage:
      env.Out.write(usageText());
      return finalStatus(env, kExitSuccess);
    case ParseOutcome::Version:
      env.Out.write(versionLine());
      return finalStatus(env, kExitSuccess);
    case ParseOutcome::Run:
      break;
  }
  const Options& opts = parsed.Opts;
  const std::string root = chooseRoot(env.Fs, opts.directory);

  const std::string dbPath = getDbPath(env.Home);

  // Before the interrupt watcher, the first of the run's threads.
  settleHeapBeforeThreads();

  // Shared with the watcher, which may still fire after the run is over.
  auto ctx = std::make_shared<StopRequest>();
  StopRequest& stop = *ctx;
  // Without the watcher the key would do nothing at all: the run ends.
  if (env.ArmInterrupt) {
    OutputSink& err = env.Err;
    const Status armed = env.ArmInterrupt([&err, ctx] {
      try {
        err.write("\nInterrupted. Finalizing...\n");
      } catch (const std::bad_alloc&) {
      }
      ctx->raise();
    });
    if (!armed.ok()) return outOfResources(env, armed.error());
  }

  env.Out.write("Scanning '" + terminalSafe(root) + "'...\n\n");
  env.Out.flush();

  BoundedQueue<progressUpdate> progChan(kProgressQueueCapacity);
  progChan.watch(stop);
  Handoff<bool> doneChan;
  ProgressLine progress(progChan, doneChan);
  // Without its thread there is no status line; the walk drops its updates.
  (void)progress.start(env, stop);

  // The walk opens a directory or two per directory of the tree, and no
  // other thread needs any of them.
  // Before the history is opened: a descriptor open at the call would stay
  // open in the walk's copy after the reader closed it in the shared one.
  // The reader started after it shares the walk's table while it runs.
  keepNewDescriptorsToThisThread(env.Fs.openDirBudget());

  // Opened here, before the walk can take the last free descriptor. The
  // previous sizes are needed only by the report: read them on the other
  // core while the walk waits on the disk, unless descriptors are so few
  // that the reader's would leave the walk none. Started after the key is
  // armed, so this thread too leaves the interrupt to the watcher.
  LoadedHistory history;
  HistoryFile historyFile = openPreviousData(dbPath);
  bool loaderOutOfMemory = false;
  JoinedThread loader;
  if (env.Fs.openDirBudget() >= kFewDescriptors) {
    Result<std::thread> t = startRunThread(env, [&] {
      try {
        history = loadPreviousData(std::move(historyFile));
      } catch (const std::bad_alloc&) {
        loaderOutOfMemory = true;
      }
    });
    if (t.ok()) loader.Thread = std::move(t.value());
  }
  // Few descriptors, or no thread to read it on: read here, before the walk.
  if (!loader.Thread.joinable()) history = loadPreviousData(std::move(historyFile));

  ScanNotes notes;
  std::vector<FolderSize> folders =
      bfsScan(stop, root, opts.exclude, opts.slowThreshold, progChan, env.Fs, &notes);

  progress.finish();
  if (loader.Thread.joinable()) loader.Thread.join();
  if (progress.outOfMemory() || loaderOutOfMemory) {
    env.Err.write(kOutOfMemory);
    return kExitOutOfResources;
  }

  if (notes.OutOfDescriptors) {
    const std::uint64_t limit = env.Fs.descriptorLimit();
    env.Err.write("Warning: no file descriptor left" +
                  (limit ? " under the limit of " + std::to_string(limit) + " open files" : std::string()) +
                  ": directories opened from then on were skipped\n");
  }
  if (notes.RootReplaced) {
    env.Err.write("Warning: '" + terminalSafe(root) +
                  "' is no longer the directory the scan started in: directories opened from then on were "
                  "skipped\n");
  }
  if (history.State == HistoryState::Refused) {
    env.Err.write("Warning: ignoring history " + dbPath + ": " + terminalSafe(history.RefusedWhy) + "\n");
  }
  // A root that cannot be read measured nothing: the history of the last
  // real scan stays for the next one to compare against.
  if (notes.RootError) {
    env.Err.write("Warning: cannot read '" + terminalSafe(root) + "': " + std::string(notes.RootError->reason()) +
                  "\n");
  }

  env.Out.write("\n");
  printReport(env.Out, folders, opts.top, root, history.Sizes);

  const std::string since = timeSinceLastScan(history, std::chrono::system_clock::now());
  if (!since.empty()) {
    env.Out.write(since);
    env.Out.flush();
  }

  if (notes.WorkingDirLost && !isAbsolute(dbPath)) {
    // Where the file would have gone is gone; the walk's last directory is
    // no place for it.
    env.Err.write("Warning: unable to save data to " + dbPath + ": the working directory no longer exists\n");
  } else if (!notes.RootError && !maySaveOver(history, !notes.Incomplete)) {
    env.Err.write("Warning: keeping " + dbPath +
                  " as it was: it could not be read, and this run did not read every folder\n");
  } else if (!notes.RootError) {
    if (Status saved = saveCurrentData(dbPath, folders, history.Sizes, env.Fs.pathStyle()); !saved.ok()) {
      env.Err.write("Warning: unable to save data to " + dbPath + ": " + terminalSafe(saved.error().Text) + "\n");
    }
  }
  return finalStatus(env, kExitSuccess);
}

}  // namespace

}  // namespace heftscan
