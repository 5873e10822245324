/*
 * Times the scan history in both directions, once purely in memory and once through a real file.
 * Each benchmark builds its input before the timed loop, from one generated folder list whose
 * length is the benchmark argument. The file benchmarks share the layout of a scratch folder that
 * lives as long as the benchmark function, and the load benchmark must save once before it has
 * anything to read.
 */
#include <benchmark/benchmark.h>
#include <cstdint>
#include <limits>
#include <stdlib.h>
#include <string>
#include <vector>

#include <unistd.h>

#include "history/history.h"
#include "history/json_reader.h"
#include "history/json_writer.h"
#include "support/history_text.h"
#include "support/lookups.h"

namespace heftscan {
namespace {

using testing::historyDocument;
using testing::readFromMemory;

std::vector<FolderSize> makeList(std::size_t n) {
  std::vector<FolderSize> list(n);
  for (std::size_t i = 0; i < n; ++i) {
    list[i].Path = "/home/user/projects/some-project/src/module_" + std::to_string(i) +
                   (i % 50 == 0 ? "&b" : "");
    // Sizes fall strictly with the index and never reach zero: n = 3 gives 12297, 8198, 4099.
    list[i].Size = static_cast<std::int64_t>((n - i) * 4099);
  }
  return list;
}

// A scratch folder for the history file, removed at the end.
class ScratchDir {
 public:
  ScratchDir() {
    // A writable array, because mkdtemp replaces the X's in place.
    char tmpl[] = "/tmp/heftscan-bench-XXXXXX";
    if (::mkdtemp(tmpl)) root_ = tmpl;
  }
  // Innermost first: rmdir removes only empty folders, so any other file left inside would keep
  // the folders on disk.
  ~ScratchDir() {
    ::unlink((root_ + "/.heftscan/db.json").c_str());
    ::rmdir((root_ + "/.heftscan").c_str());
    ::rmdir(root_.c_str());
  }
  // A copy would remove the same folder a second time, possibly while the other object still uses
  // it.
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  std::string dbPath() const { return getDbPath(root_); }

 private:
  std::string root_;
};

// The document alone, chunked as a save streams it, bytes dropped.
void BM_WriteHistoryDocument(benchmark::State& state) {
  const auto list = makeList(static_cast<std::size_t>(state.range(0)));
  std::size_t bytes = 0;
  for (auto _ : state) {
    // Reset on each pass, so after the loop it holds the size of one document, which is then
    // multiplied by the iterations.
    bytes = 0;
    const Status s = writeHistoryDocument("2024-02-29T12:34:56.123456789+01:00", list, 1 << 20,
                                          [&bytes](std::string_view p) -> Status {
                                            bytes += p.size();
                                            return Ok{};
                                          });
    benchmark::DoNotOptimize(s.ok());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes) * state.iterations());
}
BENCHMARK(BM_WriteHistoryDocument)->Arg(1'000'000)->Unit(benchmark::kMillisecond);

// The document decoded from memory into the map of previous sizes.
void BM_ReadHistoryDocument(benchmark::State& state) {
  const std::string doc =
      historyDocument("2024-02-29T12:34:56Z", makeList(static_cast<std::size_t>(state.range(0))));
  for (auto _ : state) {
    // The result dies at the end of each pass, so freeing it is timed too.
    auto parsed = readHistoryDocument(readFromMemory(doc, 256 * 1024));
    benchmark::DoNotOptimize(testing::entryCount(parsed->Sizes));
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(doc.size()) * state.iterations());
}
BENCHMARK(BM_ReadHistoryDocument)->Arg(1'000'000)->Unit(benchmark::kMillisecond);

// The whole save: folder check, temporary file, write, fsync, rename.
void BM_SaveCurrentData(benchmark::State& state) {
  const auto list = makeList(static_cast<std::size_t>(state.range(0)));
  ScratchDir dir;
  for (auto _ : state) {
    // From the second pass on, the file of the previous pass already exists at this path.
    const Status s = saveCurrentData(dir.dbPath(), list, PrevData{});
    if (!s.ok()) state.SkipWithError(s.error().Text.c_str());
  }
}
// Real time, because CPU time would leave out the waiting for the disk.
BENCHMARK(BM_SaveCurrentData)->Arg(1'000'000)->Unit(benchmark::kMillisecond)->UseRealTime();

// The whole load from the file a save wrote.
void BM_LoadPreviousData(benchmark::State& state) {
  const auto n = static_cast<std::size_t>(state.range(0));
  ScratchDir dir;
  // An error set before the loop keeps the loop from running at all.
  if (!saveCurrentData(dir.dbPath(), makeList(n), PrevData{}).ok()) state.SkipWithError("save failed");
  for (auto _ : state) {
    const LoadedHistory h = testing::loadHistoryAt(dir.dbPath());
    // The generated paths are all distinct, so a complete load has exactly n entries.
    if (testing::entryCount(h.Sizes) != n) state.SkipWithError("load lost entries");
  }
}
BENCHMARK(BM_LoadPreviousData)->Arg(1'000'000)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace heftscan
