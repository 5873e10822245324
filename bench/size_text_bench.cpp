#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>

#include "alloc_counter.h"
#include "output/size_text.h"

namespace heftscan {
namespace {

// One value from each branch, the widest texts included.
constexpr std::array<std::int64_t, 8> kSizes = {
    0,          1536,       1048575,    3407872,
    1073741823, 5368709120, std::int64_t{1} << 50, INT64_MAX,
};

void BM_FormatSize(benchmark::State& state) {
  std::size_t i = 0;
  const std::uint64_t before = bench::allocationCount();
  for (auto _ : state) {
    benchmark::DoNotOptimize(formatSize(kSizes[i]));
    i = (i + 1) % kSizes.size();
  }
  const std::uint64_t allocs = bench::allocationCount() - before;
  state.counters["allocs/call"] = benchmark::Counter(
      static_cast<double>(allocs) / static_cast<double>(state.iterations()));
}
BENCHMARK(BM_FormatSize);

// Each branch alone: KB is integer work, MB and GB go through "%.2f".
void BM_FormatSizeOne(benchmark::State& state) {
  const std::int64_t sz = kSizes[static_cast<std::size_t>(state.range(0))];
  for (auto _ : state) benchmark::DoNotOptimize(formatSize(sz));
}
BENCHMARK(BM_FormatSizeOne)->Arg(1)->Arg(3)->Arg(5)->Arg(7);

}  // namespace
}  // namespace heftscan
