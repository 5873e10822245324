#include <benchmark/benchmark.h>

#include <array>
#include <string>
#include <string_view>

#include "alloc_counter.h"
#include "categories/categories.h"

namespace heftscan {
namespace {

// A spread of what a listing holds: known, upper-case, two-part, unknown,
// no extension, hidden files and long names.
constexpr std::array<std::string_view, 16> kNames = {
    "main.cpp",        "IMG_2041.JPG",      "backup.sql.gz",  "server.log.gz",
    "Makefile",        ".bashrc",           "archive.tar.gz", "notes.txt",
    "libfoo.so",       "photo.heic",        "data.sqlite3",   "weird.name.xyz",
    "README",          "movie.final.webm",  "a.b/c",          "very_long_file_name_without_ext",
};

void BM_ClassifyExtension(benchmark::State& state) {
  std::size_t i = 0;
  const std::uint64_t before = bench::allocationCount();
  for (auto _ : state) {
    benchmark::DoNotOptimize(classifyExtension(kNames[i]));
    i = (i + 1) % kNames.size();
  }
  const std::uint64_t allocs = bench::allocationCount() - before;
  state.counters["allocs/call"] = benchmark::Counter(
      static_cast<double>(allocs) / static_cast<double>(state.iterations()));
}
BENCHMARK(BM_ClassifyExtension);

// One name classified again and again: the cost without cache misses on the
// names, for the shortest and the longest paths through the lookup.
void BM_ClassifyExtensionOne(benchmark::State& state) {
  const std::string_view name = kNames[static_cast<std::size_t>(state.range(0))];
  for (auto _ : state) {
    std::string_view n = name;
    benchmark::DoNotOptimize(n);
    benchmark::DoNotOptimize(classifyExtension(n));
  }
  state.SetLabel(std::string(name));
}
BENCHMARK(BM_ClassifyExtensionOne)->Arg(0)->Arg(1)->Arg(2)->Arg(4)->Arg(15);

}  // namespace
}  // namespace heftscan
