#!/usr/bin/env bash
# Runs a Linux cross build's tests under qemu-user: the whole test executable
# through ctest, with the build's emulator, the built programs started through
# it too. Prints the tests that skipped themselves and why; the whole output
# is in <build>/qemu-tests.log. Usage: run.sh <cross test build>
set -euo pipefail
build=$(cd "$1" && pwd)
emulator=$(sed -n "s/^HEFTSCAN_QEMU:FILEPATH=//p" "$build/CMakeCache.txt")
if [ -z "$emulator" ] || [ ! -x "$emulator" ]; then
  echo "run.sh: $build has no emulator (qemu-user-static; ./.ci/deps installs it)" >&2
  exit 1
fi
log=$build/qemu-tests.log
status=0
(cd "$build" && ctest --verbose </dev/null) >"$log" 2>&1 || status=$?
if [ "$status" -ne 0 ]; then
  grep -v '^[0-9]*: \[ *\(RUN\|OK\) *\]' "$log" | tail -n 200
else
  # The reason comes on the line before each skip.
  grep -B1 '^[0-9]*: \[  SKIPPED \] [A-Za-z0-9_/.]* ([0-9]* ms)$' "$log" | grep -v '^--$' || true
  grep -E 'tests passed|Total Test time' "$log"
fi
exit "$status"
