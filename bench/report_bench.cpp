#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "categories/categories.h"
#include "history/prev_data.h"
#include "output/report.h"

namespace heftscan {
namespace {

// Counts bytes and drops them, so only the report's own work is measured.
class NullSink final : public OutputSink {
 public:
  void write(std::string_view text) override { bytes += text.size(); }
  void flush() override {}
  std::size_t bytes = 0;
};

std::vector<FolderSize> makeList(std::size_t n) {
  std::vector<FolderSize> list(n);
  for (std::size_t i = 0; i < n; ++i) {
    FolderSize& r = list[i];
    r.Path = "/home/user/projects/some-project/src/module_" + std::to_string(i);
    r.Size = static_cast<std::int64_t>((n - i) * 4099);
    CategoryAccumulator acc;
    acc.add(kCode, r.Size / 2);
    acc.add(kDocument, r.Size / 3);
    acc.add(kImage, r.Size - r.Size / 2 - r.Size / 3);
    r.FileTypes.assign(acc);
  }
  return list;
}

// The whole report of a large list with `top` covering all of it.
void BM_PrintReport(benchmark::State& state) {
  const auto n = static_cast<std::size_t>(state.range(0));
  const std::vector<FolderSize> list = makeList(n);
  PrevData prev;
  for (std::size_t i = 0; i < n; i += 2) prev.set(list[i].Path, list[i].Size - 100);
  NullSink sink;
  for (auto _ : state) printReport(sink, list, INT32_MAX, "/home/user", prev);
  state.SetItemsProcessed(state.iterations() * state.range(0));
  state.SetBytesProcessed(static_cast<std::int64_t>(sink.bytes));
}
BENCHMARK(BM_PrintReport)->Arg(1000)->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace heftscan
