#!/usr/bin/env bash
# `make bench`: heftscan against the floor and against `du -s --apparent-size`
# on generated trees, side by side in one run. The floor is bench/bare_walk:
# one thread, depth first, each directory opened below its parent's
# descriptor, getdents64 into a 64 KiB buffer, a status query per entry that
# is not a directory, the sizes summed and nothing else; its directories are
# closed in groups, a run of descriptor numbers per close_range, as heftscan
# closes them. `bare_walk --close-each` (the same walk closing every
# directory on its own) is the floor of a walk without close_range. `bare_walk
# --bfs-paths` (breadth first, every directory opened by its full path) is a
# reference column where it can run (it fails once a path reaches PATH_MAX),
# and `bare_walk --bfs-below` (breadth first like heftscan, each directory
# opened below its parent, nothing else done) shows what the order alone
# costs against the depth-first floor. heftscan is the Linux release's
# binary (heftscan_static) and bare_walk is linked statically too: neither
# pays for loading shared libraries, a few milliseconds of every start.
#
# Builds everything optimised, generates the trees once (under
# $HEFTSCAN_BENCH_DIR, default ${TMPDIR:-/tmp}/heftscan-bench; a tree is built
# again only when its preset's version changes), then per tree: one checked
# run of every tool (the history that heftscan saves must hold every
# directory the floor counts, with the bytes it counts), then ROUNDS rounds,
# each with one warm-up run and RUNS timed runs of every tool in alternation
# (hyperfine) and RSS_RUNS runs of every tool under /usr/bin/time -v, then
# the history check once more. Prints per tree the median wall time, user+sys
# time and peak RSS of each tool, heftscan's ratios to the others, and its
# peak RSS per directory above its RSS on an empty directory.
#
# BENCH_BASELINE=path adds a second heftscan binary, for example one built
# from an older commit the same way, as a column of its own: it runs in the
# same rounds as every other tool, with a history of its own, and heftscan's
# row gains its ratio to it. The warm-up and check runs are not shown.
#
#   bench/run_bench.sh [item...]
#
# Items, default all in this order:
#   wide many-dirs deep verydeep million   warm-cache rows of every tool
#   usr         the same on the machine's own /usr (not generated); its
#               history is not checked against the floor, since heftscan
#               skips directories named like the built-in exclusions there
#   wide-cold   heftscan and the floor on "wide" with the page cache dropped
#               before each run (root only; skipped where the kernel refuses)
#   flat        heftscan -slow-threshold 1ms against 1h on 300,000 files in
#               one directory
#   micro       the Google Benchmark micro-benchmarks
#
# Environment: BUILD (build root, default build), ROUNDS (5), RUNS (3),
# RSS_RUNS (3); for million MILLION_ROUNDS (2), MILLION_RUNS (2),
# MILLION_RSS_RUNS (1); COLD_RUNS (3 of each tool); FLAT_RUNS (10 of each);
# HEFTSCAN_BENCH_DIR; BENCH_BASELINE; BENCH_BUILD_ONLY=1 (build, then stop).
set -euo pipefail
cd "$(dirname "$0")/.."
repo=$(pwd)

BUILD=${BUILD:-build}
bench_build=$BUILD/bench
rounds=${ROUNDS:-5}
runs=${RUNS:-3}
rss_runs=${RSS_RUNS:-3}
million_rounds=${MILLION_ROUNDS:-2}
million_runs=${MILLION_RUNS:-2}
million_rss_runs=${MILLION_RSS_RUNS:-1}
cold_runs=${COLD_RUNS:-3}
flat_runs=${FLAT_RUNS:-10}
items=("$@")
[ ${#items[@]} -eq 0 ] && items=(wide many-dirs deep verydeep million usr wide-cold flat micro)

trees=()  # the trees the items need, each once
for item in "${items[@]}"; do
  case $item in
    wide | many-dirs | deep | verydeep | million | flat) t=$item ;;
    wide-cold) t=wide ;;
    micro | usr) continue ;;
    *) echo "bench: unknown item $item (trees: wide many-dirs deep verydeep million usr; also wide-cold flat micro)" >&2; exit 2 ;;
  esac
  case " ${trees[*]} " in *" $t "*) ;; *) trees+=("$t") ;; esac
done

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
cmake --build "$bench_build" -j "${JOBS:-2}" --target heftscan_static gen_tree bare_walk heftscan_bench
[ "${BENCH_BUILD_ONLY:-}" = 1 ] && exit 0

# The binary of the Linux release: linked statically, like the floor.
heftscan=$repo/$bench_build/heftscan_static
baseline=${BENCH_BASELINE:-}
if [ -n "$baseline" ]; then
  baseline=$(cd "$(dirname "$baseline")" && pwd)/$(basename "$baseline")
  [ -x "$baseline" ] || { echo "bench: BENCH_BASELINE=$BENCH_BASELINE is not an executable" >&2; exit 1; }
fi
gen_tree=$repo/$bench_build/bench/gen_tree
bare_walk=$repo/$bench_build/bench/bare_walk
started=$SECONDS

# --- trees -----------------------------------------------------------------
# A root whose last element is an excluded name would be skipped whole, and
# the trees must never land inside the repository.
bench_dir=${HEFTSCAN_BENCH_DIR:-${TMPDIR:-/tmp}/heftscan-bench}
mkdir -p "$bench_dir"
bench_dir=$(cd "$bench_dir" && pwd)
case "$bench_dir/" in
  "$repo"/*) echo "bench: $bench_dir is inside the repository" >&2; exit 1 ;;
esac
for t in "${trees[@]}"; do
  stamp=$bench_dir/.$t.stamp
  want=$("$gen_tree" --stamp "$t")
  if [ ! -f "$stamp" ] || [ "$(cat "$stamp")" != "$want" ] || [ ! -f "$bench_dir/.$t.info" ]; then
    rm -rf "${bench_dir:?}/$t" "$stamp"
    echo "== generating $t (million takes several minutes; done once)" >&2
    g0=$SECONDS
    "$gen_tree" "$t" "$bench_dir/$t" >"$bench_dir/.$t.info"
    echo "   $(cat "$bench_dir/.$t.info") in $((SECONDS - g0)) s" >&2
    echo "$want" >"$stamp"
  fi
done
mkdir -p "$bench_dir/empty"

work=$(mktemp -d "${TMPDIR:-/tmp}/heftscan-bench-run.XXXXXX")
trap 'rm -rf "$work"' EXIT

fail() { echo "bench: FAILED: $*" >&2; exit 1; }
median() { sort -g | awk '{ v[NR] = $1 } END { if (NR == 0) print "nan"; else if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.2fx", a / b; else print "-" }'; }

# heftscan keeps its history in $HOME: one home per tree, kept across the
# rounds, so every timed run loads and saves a full history as in real use.
# With a baseline, each binary's own history is renamed into $HOME/.heftscan
# before it runs (hyperfine's --prepare, untimed): a link there is refused.
tool_cmd() {  # tool tree-path
  case $1 in
    heftscan) echo "$heftscan -slow-threshold 1h $2" ;;
    baseline) echo "$baseline -slow-threshold 1h $2" ;;
    floor) echo "$bare_walk $2" ;;
    floor-each) echo "$bare_walk --close-each $2" ;;
    bfs-paths) echo "$bare_walk --bfs-paths $2" ;;
    bfs-below) echo "$bare_walk --bfs-below $2" ;;
    du) echo "du -s --apparent-size $2" ;;
  esac
}

# The history heftscan saved in `home` must hold one entry per directory the
# floor counted, each path once, their sizes summing to the floor's bytes.
# One jq pass gives the count, the sum and every path (a million entries take
# a few seconds of CPU); the escaped paths are distinct exactly when the
# paths are.
check_history() {  # tree home dirs bytes
  local db=$2/.heftscan/db.json n=unreadable sum=0 distinct=0
  [ -s "$db" ] || fail "$1: heftscan saved no history at $db"
  { read -r n && read -r sum && distinct=$(LC_ALL=C sort -u | wc -l); } < <(
    jq -r '(.entries | length), (.entries | map(.size) | add // 0), (.entries[].path | tojson)' "$db" ||
      echo "unreadable")
  [ "$n" != unreadable ] || fail "$1: $db is not a history document"
  if [ "$n" != "$3" ] || [ "$distinct" != "$3" ] || ! awk -v a="$sum" -v b="$4" 'BEGIN { exit !(a == b) }'; then
    fail "$1: heftscan's history holds $n entries ($distinct distinct paths) summing to $sum bytes; the floor counts $3 directories, $4 bytes"
  fi
  echo "   history checked: $n entries, $sum bytes, as the floor counts" >&2
}

# $home/.history-of names the binary whose history is $home/.heftscan; the
# other's waits as $home/history-<binary>.
cat >"$work/use-history.sh" <<'SH'
owner=$(cat "$2/.history-of" 2>/dev/null || true)
[ "$owner" = "$1" ] && exit 0
[ -z "$owner" ] || mv "$2/.heftscan" "$2/history-$owner"
mv "$2/history-$1" "$2/.heftscan" && echo "$1" >"$2/.history-of"
SH
history_link() {  # tool home -> the command that gives `tool` its history
  case $1 in
    heftscan | baseline) echo "sh $work/use-history.sh $1 $2" ;;
    *) echo true ;;
  esac
}
use_history() {  # tool home
  case $1 in heftscan | baseline) sh "$work/use-history.sh" "$1" "$2" ;; esac
}

# Peak RSS of heftscan on an empty directory: the fixed base that the
# per-directory memory figure is measured above.
empty_rss() {  # binary
  mkdir -p "$work/home-empty"
  for _ in 1 2 3; do
    HOME=$work/home-empty /usr/bin/time -v "$1" -slow-threshold 1h "$bench_dir/empty" 2>&1 >/dev/null |
      awk -F': ' '/Maximum resident set size/ { print $2 }'
  done | median
}
base_kb=$(empty_rss "$heftscan")
[ -z "$baseline" ] || baseline_base_kb=$(empty_rss "$baseline")

declare -A dirs_of bytes_of tools_of notes_of
tree_rows=()
bench_tree() {  # tree
  local t=$1 path=$bench_dir/$1 home=$work/home-$1 r k n_rounds=$rounds n_runs=$runs n_rss=$rss_runs
  local t0=$SECONDS out tool
  if [ "$t" = million ]; then n_rounds=$million_rounds n_runs=$million_runs n_rss=$million_rss_runs; fi
  [ "$t" = usr ] && path=/usr
  mkdir -p "$home"
  if [ "$t" = usr ]; then
    echo "== usr: /usr as this machine has it" >&2
  else
    echo "== $t: $(cut -d' ' -f2- "$bench_dir/.$t.info")" >&2
  fi

  out=$($bare_walk "$path") || fail "$t: the floor could not walk the tree"
  read -r "dirs_of[$t]" _ "bytes_of[$t]" _ <<<"$out"
  out=$($bare_walk --close-each "$path") && [ "$out" = "${dirs_of[$t]} directories, ${bytes_of[$t]} bytes" ] ||
    fail "$t: the floor closing each directory counted $out"
  local tools=(heftscan floor floor-each)
  if out=$($bare_walk --bfs-paths "$path" 2>"$work/bfs.err") && [ "$out" = "${dirs_of[$t]} directories, ${bytes_of[$t]} bytes" ]; then
    tools+=(bfs-paths)
  else
    notes_of[$t]="$t: no bfs-paths column: $(grep -m1 . "$work/bfs.err" || echo "it counted $out")"
    echo "   ${notes_of[$t]}" >&2
  fi
  if out=$($bare_walk --bfs-below "$path" 2>"$work/bfs.err") && [ "$out" = "${dirs_of[$t]} directories, ${bytes_of[$t]} bytes" ]; then
    tools+=(bfs-below)
  else
    notes_of[$t]="${notes_of[$t]:+${notes_of[$t]}; }$t: no bfs-below column: $(grep -m1 . "$work/bfs.err" || echo "it counted $out")"
    echo "   $t: no bfs-below column" >&2
  fi
  tools+=(du)
  du -s --apparent-size "$path" >/dev/null || fail "$t: du could not walk the tree"
  if [ -n "$baseline" ]; then
    tools+=(baseline)
    mkdir -p "$home/history-baseline" "$home/history-heftscan"
    use_history baseline "$home"
    HOME=$home $baseline -slow-threshold 1h "$path" >/dev/null || fail "$t: the baseline exited with $?"
    use_history heftscan "$home"
  fi
  HOME=$home $heftscan -slow-threshold 1h "$path" >/dev/null || fail "$t: heftscan exited with $?"
  if [ "$t" = usr ]; then
    notes_of[$t]="usr: history not checked: heftscan holds $(jq '.entries | length' "$home/.heftscan/db.json") entries ($(jq '[.entries[] | select(.size == 0)] | length' "$home/.heftscan/db.json") of size 0, the skipped among them) where the floor counts ${dirs_of[$t]} directories"
    echo "   ${notes_of[$t]}" >&2
  else
    check_history "$t" "$home" "${dirs_of[$t]}" "${bytes_of[$t]}"
  fi
  tools_of[$t]="${tools[*]}"

  local hf=()
  for tool in "${tools[@]}"; do
    [ -z "$baseline" ] || hf+=(--prepare "$(history_link "$tool" "$home")")
    hf+=(-n "$tool" "$(tool_cmd "$tool" "$path")")
    : >"$work/$t.$tool.wall"; : >"$work/$t.$tool.cpu"; : >"$work/$t.$tool.rss"
  done
  for ((r = 1; r <= n_rounds; r++)); do
    HOME=$home hyperfine -N --style basic --warmup 1 --runs "$n_runs" --output null \
      --export-json "$work/$t.$r.json" "${hf[@]}" >"$work/$t.$r.log" 2>&1 ||
      { cat "$work/$t.$r.log" >&2; fail "$t: hyperfine"; }
    for tool in "${tools[@]}"; do
      jq -r --arg n "$tool" '.results[] | select(.command == $n) | .times[]' "$work/$t.$r.json" >>"$work/$t.$tool.wall"
    done
    for ((k = 1; k <= n_rss; k++)); do
      for tool in "${tools[@]}"; do
        [ -z "$baseline" ] || use_history "$tool" "$home"
        # shellcheck disable=SC2046
        HOME=$home /usr/bin/time -v $(tool_cmd "$tool" "$path") 2>"$work/time.txt" >/dev/null ||
          { cat "$work/time.txt" >&2; fail "$t: $tool"; }
        awk -F': ' '/Maximum resident set size/ { print $2 }' "$work/time.txt" >>"$work/$t.$tool.rss"
        awk -F': ' '/User time/ { u = $2 } /System time/ { s = $2 } END { print u + s }' "$work/time.txt" >>"$work/$t.$tool.cpu"
      done
    done
    echo "   round $r/$n_rounds done ($((SECONDS - t0)) s)" >&2
  done
  [ -z "$baseline" ] || use_history heftscan "$home"
  [ "$t" = usr ] || check_history "$t" "$home" "${dirs_of[$t]}" "${bytes_of[$t]}"
  tree_rows+=("$t|$n_rounds|$n_runs|$n_rss")
}

# The page cache dropped before every run, heftscan and the floor in turn.
cold_line=""
bench_cold() {
  local path=$bench_dir/wide home=$work/home-wide k tool t0 t1
  echo "== wide-cold" >&2
  if [ "$(id -u)" -ne 0 ]; then
    cold_line="wide-cold: skipped: dropping the page cache needs root"
    echo "   $cold_line" >&2
    return
  fi
  if ! { sync && echo 3 >/proc/sys/vm/drop_caches; } 2>/dev/null; then
    cold_line="wide-cold: skipped: the kernel refused the write to /proc/sys/vm/drop_caches (a container?)"
    echo "   $cold_line" >&2
    return
  fi
  mkdir -p "$home"
  # A history to load, as in the warm rows.
  HOME=$home $heftscan -slow-threshold 1h "$path" >/dev/null
  : >"$work/cold.heftscan"; : >"$work/cold.floor"
  for ((k = 1; k <= cold_runs; k++)); do
    for tool in heftscan floor; do
      sync
      echo 3 >/proc/sys/vm/drop_caches
      t0=$EPOCHREALTIME
      # shellcheck disable=SC2046,SC2091
      HOME=$home $(tool_cmd "$tool" "$path") >/dev/null || fail "wide-cold: $tool"
      t1=$EPOCHREALTIME
      awk -v a="$t0" -v b="$t1" 'BEGIN { print b - a }' >>"$work/cold.$tool"
    done
  done
  local h f
  h=$(median <"$work/cold.heftscan")
  f=$(median <"$work/cold.floor")
  cold_line=$(awk -v h="$h" -v f="$f" -v n="$cold_runs" \
    'BEGIN { printf "wide-cold (page cache dropped before each run, %d runs each, alternated): heftscan %.0f ms, floor %.0f ms, heftscan/floor %.2fx", n, h * 1000, f * 1000, h / f }')
}

flat_line=""
bench_flat() {
  local path=$bench_dir/flat home=$work/home-flat
  echo "== flat: $(cut -d' ' -f2- "$bench_dir/.flat.info")" >&2
  mkdir -p "$home"
  HOME=$home hyperfine -N --style basic --warmup 1 --runs "$flat_runs" --output null \
    --export-json "$work/flat.json" \
    -n 1ms "$heftscan -slow-threshold 1ms $path" -n 1h "$heftscan -slow-threshold 1h $path" \
    >"$work/flat.log" 2>&1 || { cat "$work/flat.log" >&2; fail "flat: hyperfine"; }
  local fast slow
  fast=$(jq -r '.results[] | select(.command == "1ms") | .times[]' "$work/flat.json" | median)
  slow=$(jq -r '.results[] | select(.command == "1h") | .times[]' "$work/flat.json" | median)
  flat_line=$(awk -v a="$fast" -v b="$slow" -v n="$flat_runs" \
    'BEGIN { printf "flat (300,000 empty files in one directory, %d runs each): -slow-threshold 1ms %.1f ms, 1h %.1f ms, 1ms/1h %.3f", n, a * 1000, b * 1000, a / b }')
}

micro=0
for item in "${items[@]}"; do
  case $item in
    wide-cold) bench_cold ;;
    flat) bench_flat ;;
    micro) micro=1 ;;
    *) bench_tree "$item" ;;
  esac
done

# --- table -----------------------------------------------------------------
echo
echo "machine: $(nproc) cores, $(awk -F': ' '/model name/ { print $2; exit }' /proc/cpuinfo), kernel $(uname -r), load average $(cut -d' ' -f1-3 /proc/loadavg)"
echo "heftscan peak RSS on an empty directory (base): $((base_kb / 1024)).$(((base_kb % 1024) * 10 / 1024)) MiB"
[ -z "$baseline" ] || echo "baseline: $baseline, peak RSS on an empty directory $((baseline_base_kb / 1024)).$(((baseline_base_kb % 1024) * 10 / 1024)) MiB"
if [ ${#tree_rows[@]} -gt 0 ]; then
  for row in "${tree_rows[@]}"; do
    IFS='|' read -r t nr nu ns <<<"$row"
    echo "$t: $nr rounds x $nu timed runs (hyperfine, 1 warm-up each round) + $nr x $ns runs under /usr/bin/time -v, tools in alternation"
  done
  echo
  printf '| %-9s | %-10s | %9s | %9s | %9s | %8s | %9s | %8s | %9s | %9s | %8s |\n' tree tool "wall ms" "user+sys" "RSS MiB" "vs floor" "vs f-each" "vs du" "vs bfs-p." "vs bfs-b." "vs base"
  printf '|%s|%s|%s|%s|%s|%s|%s|%s|%s|%s|%s|\n' ----------- ------------ ----------- ----------- ----------- ---------- ----------- ---------- ----------- ----------- ----------
  results=()
  for row in "${tree_rows[@]}"; do
    t=${row%%|*}
    declare -A wall=() cpu=() rss=()
    read -r -a tools <<<"${tools_of[$t]}"
    for tool in "${tools[@]}"; do
      wall[$tool]=$(median <"$work/$t.$tool.wall")
      cpu[$tool]=$(median <"$work/$t.$tool.cpu")
      rss[$tool]=$(median <"$work/$t.$tool.rss")
    done
    for tool in "${tools[@]}"; do
      vs_floor="" vs_each="" vs_du="" vs_bfs="" vs_below="" vs_base=""
      if [ "$tool" = heftscan ]; then
        vs_floor=$(ratio "${wall[heftscan]}" "${wall[floor]}")
        vs_each=$(ratio "${wall[heftscan]}" "${wall[floor-each]}")
        vs_du=$(ratio "${wall[heftscan]}" "${wall[du]}")
        vs_bfs=${wall[bfs-paths]+$(ratio "${wall[heftscan]}" "${wall[bfs-paths]}")}
        [ -n "$vs_bfs" ] || vs_bfs="n/a"
        vs_below=${wall[bfs-below]+$(ratio "${wall[heftscan]}" "${wall[bfs-below]}")}
        [ -n "$vs_below" ] || vs_below="n/a"
        vs_base=${wall[baseline]+$(ratio "${wall[heftscan]}" "${wall[baseline]}")}
        [ -n "$vs_base" ] || vs_base="n/a"
      fi
      awk -v t="$t" -v tool="$tool" -v w="${wall[$tool]}" -v c="${cpu[$tool]}" -v m="${rss[$tool]}" \
        -v f="$vs_floor" -v x="$vs_each" -v d="$vs_du" -v b="$vs_bfs" -v e="$vs_below" -v a="$vs_base" \
        'BEGIN { printf "| %-9s | %-10s | %9.1f | %9.1f | %9.1f | %8s | %9s | %8s | %9s | %9s | %8s |\n", t, tool, w * 1000, c * 1000, m / 1024, f, x, d, b, e, a }'
    done
    per_dir=$(awk -v m="${rss[heftscan]}" -v base="$base_kb" -v n="${dirs_of[$t]}" 'BEGIN { printf "%.0f", (m - base) * 1024 / n }')
    if [ -n "${rss[baseline]:-}" ]; then
      per_dir="$per_dir (baseline $(awk -v m="${rss[baseline]}" -v base="$baseline_base_kb" -v n="${dirs_of[$t]}" 'BEGIN { printf "%.0f", (m - base) * 1024 / n }'))"
    fi
    results+=("$t: ${dirs_of[$t]} directories, ${bytes_of[$t]} bytes; heftscan peak RSS above base = $per_dir bytes per directory")
    [ -z "${notes_of[$t]:-}" ] || results+=("${notes_of[$t]}")
  done
  echo
  printf '%s\n' "${results[@]}"
fi
[ -z "$cold_line" ] || { echo; echo "$cold_line"; }
[ -z "$flat_line" ] || { echo; echo "$flat_line"; }

if [ "$micro" = 1 ]; then
  echo
  echo "micro-benchmarks ($bench_build/bench/heftscan_bench):"
  "$bench_build/bench/heftscan_bench" --benchmark_min_time=0.2 2>&1 | grep -v '^\*\*\*WARNING'
fi
echo
echo "bench: every history check passed; $((SECONDS - started)) s in all (generation included)"
