#include "cli/run.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>

#include "cli/exit_status.h"
#include "cli/options.h"
#include "common/bounded_queue.h"
#include "common/handoff.h"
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

}  // namespace

RunEnv realRunEnv() {
  return RunEnv{realFileSystem(), standardOutput(), standardError(), homeDirectory(),
                [](std::function<void()> f) { startInterruptWatcher(std::move(f)); }};
}

int runHeftscan(const std::vector<std::string>& args, RunEnv& env) {
  ParsedArgs parsed = parseArgs(args);
  switch (parsed.Outcome) {
    case ParseOutcome::Error:
      env.Err.write(parsed.ErrorText + "\n");
      env.Out.write(usageText());
      env.Out.flush();
      return kExitUsageError;
    case ParseOutcome::Usage:
      env.Out.write(usageText());
      env.Out.flush();
      return kExitSuccess;
    case ParseOutcome::Version:
      env.Out.write(versionLine());
      env.Out.flush();
      return kExitSuccess;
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
  if (env.ArmInterrupt) {
    OutputSink& err = env.Err;
    env.ArmInterrupt([&err, ctx] {
      err.write("\nInterrupted. Finalizing...\n");
      ctx->raise();
    });
  }

  env.Out.write("Scanning '" + terminalSafe(root) + "'...\n\n");
  env.Out.flush();

  BoundedQueue<progressUpdate> progChan(kProgressQueueCapacity);
  progChan.watch(stop);
  Handoff<bool> doneChan;
  std::thread progress([&] { progressReporter(stop, progChan, doneChan, env.Out); });

  // The walk opens a directory or two per directory of the tree, and no
  // other thread needs any of them (many-dirs 8.8 % faster, bench/LEDGER.md).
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
  std::thread loader;
  if (env.Fs.openDirBudget() < kFewDescriptors) {
    history = loadPreviousData(std::move(historyFile));
  } else {
    loader = std::thread([&] { history = loadPreviousData(std::move(historyFile)); });
  }

  ScanNotes notes;
  std::vector<FolderSize> folders =
      bfsScan(stop, root, opts.exclude, opts.slowThreshold, progChan, env.Fs, &notes);

  progChan.close();
  (void)doneChan.receive();
  progress.join();
  if (loader.joinable()) loader.join();

  if (notes.OutOfDescriptors) {
    const std::uint64_t limit = env.Fs.descriptorLimit();
    env.Err.write("Warning: no file descriptor left" +
                  (limit ? " under the limit of " + std::to_string(limit) + " open files" : std::string()) +
                  ": directories opened from then on were skipped\n");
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

  if (!notes.RootError) {
    if (Status saved = saveCurrentData(dbPath, folders, history.Sizes, env.Fs.pathStyle()); !saved.ok()) {
      env.Err.write("Warning: unable to save data to " + dbPath + ": " + saved.error().Text + "\n");
    }
  }
  env.Out.flush();
  return kExitSuccess;
}

}  // namespace heftscan
