// What the live progress line costs the walk: the same walk over a generated
// tree of about 100,000 directories, run in turn
//   - with its updates dropped at the send (no reader at all),
//   - with a consumer thread that only discards them,
//   - with the live progress line,
// and the median time of each (the whole run, and the CPU time of the walking
// thread, which a busy machine disturbs less), plus the progress line's
// overhead against the other two, reported as counters. The three walks alternate within each iteration
// so that drift in the machine's state hits all of them alike.
//
// The tree is built in a fresh temporary folder and removed at the end; set
// HEFTSCAN_BENCH_TREE to a path to build it there once and reuse it.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "common/bounded_queue.h"
#include "common/handoff.h"
#include "common/records.h"
#include "common/stop_request.h"
#include "output/progress.h"
#include "platform/console.h"
#include "scan/bfs_scan.h"

namespace heftscan {
namespace {

constexpr int kFanOut = 10;
constexpr int kDepth = 5;  // 10 + 100 + ... + 100,000 directories below the root

// A tree of mostly small directories, each holding two short files, in a
// fresh folder of the system's temporary directory; removed at exit.
class GeneratedTree {
 public:
  GeneratedTree() {
    if (const char* keep = std::getenv("HEFTSCAN_BENCH_TREE")) {
      // A tree from an earlier run, kept to save the minute it takes to build.
      root_ = keep;
      keep_ = true;
      if (::mkdir(keep, 0755) != 0) {
        countDirs(root_);
        return;
      }
      fill(root_, 0);
      return;
    }
    std::error_code ec;
    const std::filesystem::path base = std::filesystem::temp_directory_path(ec);
    std::string templ = (ec ? std::string("/tmp") : base.string()) + "/heftscan-progress-bench-XXXXXX";
    if (!mkdtemp(templ.data())) {
      std::perror("mkdtemp");
      std::exit(1);
    }
    root_ = templ;
    fill(root_, 0);
  }
  ~GeneratedTree() {
    if (keep_) return;
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
  }
  GeneratedTree(const GeneratedTree&) = delete;
  GeneratedTree& operator=(const GeneratedTree&) = delete;

  const std::string& root() const { return root_; }
  std::int64_t dirs() const { return dirs_; }

 private:
  void fill(const std::string& dir, int depth) {
    ++dirs_;
    makeFile(dir + "/notes.txt", 100 + dirs_ % 900);
    makeFile(dir + "/main.cpp", 2000 + dirs_ % 3000);
    if (depth == kDepth) return;
    for (int i = 0; i < kFanOut; ++i) {
      char name[16];
      std::snprintf(name, sizeof name, "d%02d", i);
      const std::string sub = dir + "/" + name;
      if (::mkdir(sub.c_str(), 0755) != 0) {
        std::perror(sub.c_str());
        std::exit(1);
      }
      fill(sub, depth + 1);
    }
  }
  void countDirs(const std::string& dir) {
    std::error_code ec;
    dirs_ = 1;
    for (auto it = std::filesystem::recursive_directory_iterator(dir, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
      if (it->is_directory(ec)) ++dirs_;
  }
  static void makeFile(const std::string& path, std::int64_t size) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0 || ::ftruncate(fd, size) != 0) {
      std::perror(path.c_str());
      std::exit(1);
    }
    ::close(fd);
  }

  std::string root_;
  std::int64_t dirs_ = 0;
  bool keep_ = false;
};

const GeneratedTree& tree() {
  static const GeneratedTree t;
  return t;
}

struct Cost {
  double wall = 0;     // seconds, the whole run
  double walkCpu = 0;  // seconds of CPU time of the walking thread
};

double threadCpu() {
  timespec ts{};
  ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// Times `around`, which calls back into the walk once.
template <class F>
Cost timed(BoundedQueue<progressUpdate>& queue, const StopRequest& ctx, F&& around) {
  Cost c;
  const auto start = std::chrono::steady_clock::now();
  around([&] {
    const double cpu = threadCpu();
    const auto list = bfsScan(ctx, tree().root(), {}, std::chrono::hours(1), queue);
    c.walkCpu = threadCpu() - cpu;
    benchmark::DoNotOptimize(list.data());
  });
  c.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return c;
}

// Every update is dropped by the send itself: the queue watches a raised stop.
Cost walkDroppingUpdates() {
  StopRequest ctx, dropAll;
  dropAll.raise();
  BoundedQueue<progressUpdate> queue(kProgressQueueCapacity);
  queue.watch(dropAll);
  return timed(queue, ctx, [](auto&& walk) { walk(); });
}

// A reader that takes whatever arrives on the run's queue and throws it away.
Cost walkWithDiscardingConsumer() {
  StopRequest ctx;
  BoundedQueue<progressUpdate> queue(kProgressQueueCapacity);
  queue.watch(ctx);
  return timed(queue, ctx, [&](auto&& walk) {
    std::thread consumer([&] {
      using Wait = BoundedQueue<progressUpdate>::Wait;
      std::vector<progressUpdate> batch;
      for (;;) {
        // Woken as often as the line itself would be.
        const Wait w = queue.receiveUntil(std::chrono::steady_clock::now() + kProgressPeriod, batch);
        batch.clear();
        if (w == Wait::Closed || w == Wait::Stopped) break;
      }
    });
    walk();
    queue.close();
    consumer.join();
  });
}

// The real progress line, drawing into `sink`, with the run's queue and hand-off.
Cost walkWithProgressLine(OutputSink& sink) {
  StopRequest ctx;
  BoundedQueue<progressUpdate> queue(kProgressQueueCapacity);
  queue.watch(ctx);
  Handoff<bool> done;
  return timed(queue, ctx, [&](auto&& walk) {
    std::thread reporter([&] { progressReporter(ctx, queue, done, sink); });
    walk();
    queue.close();
    (void)done.receive();
    reporter.join();
  });
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const std::size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

void measure(benchmark::State& state, OutputSink& sink) {
  // The first walk warms the directory cache for the measured ones.
  walkDroppingUpdates();
  std::vector<double> wall[3], cpu[3];
  for (auto _ : state) {
    const Cost costs[3] = {walkDroppingUpdates(), walkWithDiscardingConsumer(), walkWithProgressLine(sink)};
    for (int i = 0; i < 3; ++i) {
      wall[i].push_back(costs[i].wall);
      cpu[i].push_back(costs[i].walkCpu);
    }
    state.SetIterationTime(costs[2].wall);
  }
  const char* names[3] = {"dropped", "discard", "progress"};
  double w[3], c[3];
  for (int i = 0; i < 3; ++i) {
    w[i] = median(wall[i]);
    c[i] = median(cpu[i]);
    state.counters[std::string(names[i]) + "_ms"] = 1000 * w[i];
    state.counters[std::string(names[i]) + "_cpu_ms"] = 1000 * c[i];
  }
  state.counters["dirs"] = static_cast<double>(tree().dirs());
  state.counters["vs_discard_%"] = 100 * (w[2] / w[1] - 1);
  state.counters["vs_dropped_%"] = 100 * (w[2] / w[0] - 1);
  state.counters["cpu_vs_discard_%"] = 100 * (c[2] / c[1] - 1);
  state.counters["cpu_vs_dropped_%"] = 100 * (c[2] / c[0] - 1);
}

void BM_ProgressLineOverhead(benchmark::State& state) {
  const int devNull = ::open("/dev/null", O_WRONLY);
  {
    FdSink sink(devNull, true);
    measure(state, sink);
  }
  ::close(devNull);
}
BENCHMARK(BM_ProgressLineOverhead)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(9);

}  // namespace
}  // namespace heftscan
