#!/usr/bin/env bash
# Builds the fuzz targets with clang (ASan + UBSan) and runs each for
# FUZZ_SECONDS (default 60) on a scratch copy of its committed seed corpus.
# Findings land in $FUZZ_DIR/artifacts; the script fails if any target did.
#   FUZZ_SECONDS=30 fuzz/run.sh            # all targets
#   fuzz/run.sh path_fuzzer                # only some
set -uo pipefail
cd "$(dirname "$0")/.."

FUZZ_DIR=${FUZZ_DIR:-build/fuzz}
FUZZ_SECONDS=${FUZZ_SECONDS:-60}
JOBS=${JOBS:-2}
CXX_FUZZ=${CXX_FUZZ:-clang++}
TARGETS=("$@")
if [ ${#TARGETS[@]} -eq 0 ]; then
  for f in fuzz/*_fuzzer.cpp; do
    f=${f##*/}
    TARGETS+=("${f%.cpp}")
  done
fi

if ! command -v "$CXX_FUZZ" >/dev/null 2>&1; then
  echo "fuzz: $CXX_FUZZ not found (libFuzzer needs clang)" >&2
  exit 1
fi
generator=()
command -v ninja >/dev/null 2>&1 && generator=(-G Ninja)
werror=()
[ -n "${CI:-}" ] && werror=(-DHEFTSCAN_WERROR=ON)

if [ ! -f "$FUZZ_DIR/CMakeCache.txt" ]; then
  cmake -S . -B "$FUZZ_DIR" "${generator[@]}" -DCMAKE_CXX_COMPILER="$CXX_FUZZ" \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DHEFTSCAN_TESTS=OFF -DHEFTSCAN_FUZZ=ON \
    -DHEFTSCAN_SANITIZE=address,undefined "${werror[@]}" || exit 1
fi
cmake --build "$FUZZ_DIR" -j "$JOBS" --target "${TARGETS[@]}" || exit 1

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1}
failed=()
for t in "${TARGETS[@]}"; do
  name=${t%_fuzzer}
  work="$FUZZ_DIR/corpus/$name"
  artifacts="$FUZZ_DIR/artifacts/$name"
  mkdir -p "$work" "$artifacts"
  flags=(-max_total_time="$FUZZ_SECONDS" -timeout=10 -rss_limit_mb=1024 -print_final_stats=1
         -artifact_prefix="$artifacts/")
  [ -f "fuzz/$name.dict" ] && flags+=(-dict="fuzz/$name.dict")
  # The reader must stay within a small multiple of its input.
  [ "$name" = history ] && flags+=(-malloc_limit_mb=64 -max_len=65536)
  echo "== $t: ${FUZZ_SECONDS}s"
  # New inputs go to the scratch corpus; the committed seeds stay as they are.
  if ! "$FUZZ_DIR/fuzz/$t" "${flags[@]}" "$work" "fuzz/corpus/$name" \
      >"$FUZZ_DIR/$name.log" 2>&1; then
    failed+=("$t")
    tail -n 40 "$FUZZ_DIR/$name.log"
  else
    grep -E '^(Done|stat::number_of_executed_units|#[0-9]+ +DONE)' "$FUZZ_DIR/$name.log" | tail -n 2
  fi
done

if [ ${#failed[@]} -gt 0 ]; then
  echo "fuzz: findings in ${failed[*]} (inputs under $FUZZ_DIR/artifacts)"
  exit 1
fi
echo "fuzz: ${#TARGETS[@]} targets clean"
