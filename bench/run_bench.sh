#!/usr/bin/env bash
# `make bench`: heftscan against `du -s --apparent-size` and the bare walk on
# generated trees, side by side in one run. Builds everything optimised,
# generates the trees once (under $HEFTSCAN_BENCH_DIR, default
# ${TMPDIR:-/tmp}/heftscan-bench), then runs the three tools in alternation:
# ROUNDS rounds, each with one warm-up run and RUNS timed runs of every tool
# (hyperfine), then RSS_RUNS runs of every tool under /usr/bin/time -v.
# Prints per tree the median wall time, the median user+sys time and the
# median peak RSS of each tool, and the ratios heftscan/du and heftscan/bare.
#
#   bench/run_bench.sh [tree...]       trees: wide many-dirs deep (default all)
#
# Environment: BUILD (build root, default build), ROUNDS (5), RUNS (3),
# RSS_RUNS (3), HEFTSCAN_BENCH_DIR, BENCH_BUILD_ONLY=1 (build, then stop).
set -euo pipefail
cd "$(dirname "$0")/.."
repo=$(pwd)

BUILD=${BUILD:-build}
bench_build=$BUILD/bench
rounds=${ROUNDS:-5}
runs=${RUNS:-3}
rss_runs=${RSS_RUNS:-3}
trees=("$@")
[ ${#trees[@]} -eq 0 ] && trees=(wide many-dirs deep)

# --- tools -----------------------------------------------------------------
need=()
command -v cmake >/dev/null || need+=(cmake)
command -v g++ >/dev/null || need+=(g++)
[ -f /usr/include/benchmark/benchmark.h ] || need+=(libbenchmark-dev)
if [ "${BENCH_BUILD_ONLY:-}" != 1 ]; then
  command -v hyperfine >/dev/null || need+=(hyperfine)
  [ -x /usr/bin/time ] || need+=(time)
  command -v jq >/dev/null || need+=(jq)
fi
if [ ${#need[@]} -gt 0 ]; then
  if [ "$(id -u)" -ne 0 ]; then
    echo "bench: missing packages: ${need[*]} (install them as root)" >&2
    exit 1
  fi
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq "${need[@]}" >/dev/null
fi

# --- build -----------------------------------------------------------------
generator=()
command -v ninja >/dev/null && generator=(-G Ninja)
if [ ! -f "$bench_build/CMakeCache.txt" ]; then
  cmake -S . -B "$bench_build" "${generator[@]}" -DCMAKE_BUILD_TYPE=Release \
    -DHEFTSCAN_BENCH=ON -DHEFTSCAN_TESTS=OFF >/dev/null
fi
cmake --build "$bench_build" -j "${JOBS:-2}" --target heftscan gen_tree bare_walk heftscan_bench
[ "${BENCH_BUILD_ONLY:-}" = 1 ] && exit 0

heftscan=$repo/$bench_build/heftscan
gen_tree=$repo/$bench_build/bench/gen_tree
bare_walk=$repo/$bench_build/bench/bare_walk

# --- trees -----------------------------------------------------------------
# A root whose last element is an excluded name would be skipped whole, and
# the trees must never land inside the repository.
bench_dir=${HEFTSCAN_BENCH_DIR:-${TMPDIR:-/tmp}/heftscan-bench}
mkdir -p "$bench_dir"
bench_dir=$(cd "$bench_dir" && pwd)
case "$bench_dir/" in
  "$repo"/*) echo "bench: $bench_dir is inside the repository" >&2; exit 1 ;;
esac
stamp_of() { sha1sum bench/gen_tree.cpp | cut -c1-40; }
for t in "${trees[@]}"; do
  case $t in wide|many-dirs|deep) ;; *) echo "bench: unknown tree $t" >&2; exit 2 ;; esac
  stamp=$bench_dir/.$t.stamp
  if [ ! -f "$stamp" ] || [ "$(cat "$stamp")" != "$(stamp_of)" ]; then
    rm -rf "${bench_dir:?}/$t" "$stamp"
    "$gen_tree" "$t" "$bench_dir/$t"
    stamp_of >"$stamp"
  fi
done
mkdir -p "$bench_dir/empty"

work=$(mktemp -d "${TMPDIR:-/tmp}/heftscan-bench-run.XXXXXX")
trap 'rm -rf "$work"' EXIT

# heftscan keeps its history in $HOME: one home per tree, kept across the
# rounds, so every timed run loads and saves a full history as in real use.
tool_names=(heftscan du bare)
tool_cmd() {  # tool tree-path
  case $1 in
    heftscan) echo "$heftscan -slow-threshold 1h $2" ;;
    du) echo "du -s --apparent-size $2" ;;
    bare) echo "$bare_walk $2" ;;
  esac
}

median() { sort -g | awk '{ v[NR] = $1 } END { if (NR == 0) print "nan"; else if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# Peak RSS of heftscan on an empty directory: the fixed base that the
# per-directory memory figure is measured above.
mkdir -p "$work/home-empty"
base_kb=$(for _ in 1 2 3; do
  HOME=$work/home-empty /usr/bin/time -v $heftscan -slow-threshold 1h "$bench_dir/empty" 2>&1 >/dev/null |
    awk -F': ' '/Maximum resident set size/ { print $2 }'
done | median)

declare -A dirs_of
results=()
for t in "${trees[@]}"; do
  path=$bench_dir/$t
  home=$work/home-$t
  mkdir -p "$home"
  dirs_of[$t]=$(find "$path" -type d | wc -l)
  echo "== $t: ${dirs_of[$t]} directories, $(find "$path" ! -type d | wc -l) files" >&2
  for tool in "${tool_names[@]}"; do : >"$work/$t.$tool.wall"; : >"$work/$t.$tool.cpu"; : >"$work/$t.$tool.rss"; done
  for ((r = 1; r <= rounds; r++)); do
    HOME=$home hyperfine -N --style basic --warmup 1 --runs "$runs" --output null \
      --export-json "$work/$t.$r.json" \
      -n heftscan "$(tool_cmd heftscan "$path")" -n du "$(tool_cmd du "$path")" \
      -n bare "$(tool_cmd bare "$path")" >"$work/$t.$r.log" 2>&1 ||
      { cat "$work/$t.$r.log" >&2; exit 1; }
    for tool in "${tool_names[@]}"; do
      jq -r --arg n "$tool" '.results[] | select(.command == $n) | .times[]' "$work/$t.$r.json" >>"$work/$t.$tool.wall"
    done
    for ((k = 1; k <= rss_runs; k++)); do
      for tool in "${tool_names[@]}"; do
        # shellcheck disable=SC2046
        HOME=$home /usr/bin/time -v $(tool_cmd "$tool" "$path") 2>"$work/time.txt" >/dev/null
        awk -F': ' '/Maximum resident set size/ { print $2 }' "$work/time.txt" >>"$work/$t.$tool.rss"
        awk -F': ' '/User time/ { u = $2 } /System time/ { s = $2 } END { print u + s }' "$work/time.txt" >>"$work/$t.$tool.cpu"
      done
    done
    echo "   round $r/$rounds done" >&2
  done
done

# --- table -----------------------------------------------------------------
echo
echo "machine: $(nproc) cores, $(awk -F': ' '/model name/ { print $2; exit }' /proc/cpuinfo), kernel $(uname -r)"
echo "rounds: $rounds x $runs timed runs (hyperfine, 1 warm-up each round) + $rounds x $rss_runs runs under /usr/bin/time -v, tools in alternation"
echo "heftscan peak RSS on an empty directory (base): $((base_kb / 1024)).$(((base_kb % 1024) * 10 / 1024)) MiB"
echo
printf '| %-9s | %-8s | %9s | %9s | %9s | %8s | %8s |\n' tree tool "wall ms" "user+sys" "RSS MiB" "vs du" "vs bare"
printf '|%s|%s|%s|%s|%s|%s|%s|\n' ----------- ---------- ----------- ----------- ----------- ---------- ----------
for t in "${trees[@]}"; do
  declare -A wall=() cpu=() rss=()
  for tool in "${tool_names[@]}"; do
    wall[$tool]=$(median <"$work/$t.$tool.wall")
    cpu[$tool]=$(median <"$work/$t.$tool.cpu")
    rss[$tool]=$(median <"$work/$t.$tool.rss")
  done
  for tool in "${tool_names[@]}"; do
    vs_du="" vs_bare=""
    if [ "$tool" = heftscan ]; then
      vs_du=$(awk -v a="${wall[heftscan]}" -v b="${wall[du]}" 'BEGIN { printf "%.2fx", a / b }')
      vs_bare=$(awk -v a="${wall[heftscan]}" -v b="${wall[bare]}" 'BEGIN { printf "%.2fx", a / b }')
    fi
    awk -v t="$t" -v tool="$tool" -v w="${wall[$tool]}" -v c="${cpu[$tool]}" -v m="${rss[$tool]}" \
      -v d="$vs_du" -v b="$vs_bare" \
      'BEGIN { printf "| %-9s | %-8s | %9.1f | %9.1f | %9.1f | %8s | %8s |\n", t, tool, w * 1000, c * 1000, m / 1024, d, b }'
  done
  per_dir=$(awk -v m="${rss[heftscan]}" -v base="$base_kb" -v n="${dirs_of[$t]}" 'BEGIN { printf "%.0f", (m - base) * 1024 / n }')
  results+=("$t: heftscan peak RSS above base = $per_dir bytes per directory")
done
echo
printf '%s\n' "${results[@]}"

echo
echo "micro-benchmarks ($bench_build/bench/heftscan_bench):"
"$bench_build/bench/heftscan_bench" --benchmark_min_time=0.2 2>&1 | grep -v '^\*\*\*WARNING'
