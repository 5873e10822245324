#!/usr/bin/env bash
# Runs the Windows tests under Wine, in a Wine prefix of their own: the test
# executable (through ctest, with Wine as the emulator), then the interrupt
# key on the real program. Usage: run.sh <windows test build> <wine prefix>
set -euo pipefail
build=$(cd "$1" && pwd)
mkdir -p "$2"
prefix=$(cd "$2" && pwd)
here=$(cd "$(dirname "$0")" && pwd)

export WINEPREFIX=$prefix WINEDEBUG=-all
# No .NET or browser engine to install into a new prefix.
export WINEDLLOVERRIDES="mscoree,mshtml="
wine=$(command -v wine || echo /usr/lib/wine/wine64)
wineserver=$(command -v wineserver || echo /usr/lib/wine/wineserver)
# Without Wine nothing here can run: a failure under CI, which installs it,
# and a skip elsewhere.
if [ ! -x "$wine" ] || [ ! -x "$wineserver" ]; then
  if [ "${CI:-}" = true ]; then
    echo "FAILED: Wine is missing (./.ci/deps test-windows installs it)" >&2
    exit 1
  fi
  echo "SKIPPED: the Windows tests need Wine (./.ci/deps test-windows installs it)" >&2
  exit 0
fi

# A server that stays up makes each start of a Windows program take a tenth
# of a second instead of seconds. Stopped however the tests end.
"$wineserver" -p
trap '"$wineserver" -k 2>/dev/null || true' EXIT
# A new prefix starts its services at the first program, and they outlive
# it holding that program's output: start them here, away from ctest's pipes.
"$wine" wineboot --init </dev/null >/dev/null 2>&1 || true

(cd "$build" && ctest --output-on-failure </dev/null)
"$here/interrupt.sh" "$wine" "$build/heftscan.exe"
