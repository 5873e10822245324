#!/usr/bin/env bash
# Ctrl-C on the Windows program under Wine, which turns a SIGINT into the
# console's Ctrl-C event: the notice once, the partial report, status 0, and
# a second press absorbed. Usage: interrupt.sh <wine> <heftscan.exe>
set -euo pipefail
wine=$1
exe=$2
work=$(mktemp -d)
pid=
cleanup() {
  [ -n "$pid" ] && kill -KILL "$pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
fail() {
  echo "FAILED: interrupt under Wine: $*" >&2
  echo "--- stdout:" >&2; cat "$work/out" >&2 || true
  echo "--- stderr:" >&2; cat "$work/err" >&2 || true
  exit 1
}

# Wide enough that the walk is still running when the key arrives.
(cd "$work" && mkdir -p tree/d{0..99}/e{0..99})
root="Z:$(printf '%s' "$work/tree" | tr / '\\')"
# Wine sets the profile folder itself, inside the prefix.
db=("${WINEPREFIX:?}"/drive_c/users/*/.heftscan/db.json)
rm -f "${db[@]}"

"$wine" "$exe" "$root" >"$work/out" 2>"$work/err" </dev/null &
pid=$!
for _ in $(seq 600); do
  grep -q "^Scanning '.*'\.\.\.$" "$work/out" && break
  sleep 0.05
done
grep -q "^Scanning" "$work/out" || fail "no announcement"
kill -INT "$pid" || fail "the program had already ended"
for _ in $(seq 600); do
  [ -s "$work/err" ] && break
  sleep 0.05
done
kill -INT "$pid" 2>/dev/null || true
status=0
wait "$pid" || status=$?
pid=

[ "$status" -eq 0 ] || fail "exit status $status"
[ "$(cat "$work/err"; echo .)" = $'\nInterrupted. Finalizing...\n.' ] || fail "notice"
grep -qF "Top 15 largest directories in '$root':" "$work/out" || fail "no report"
db=("$WINEPREFIX"/drive_c/users/*/.heftscan/db.json)
grep -qF "\"path\": \"${root//\\/\\\\}\"," "${db[0]}" 2>/dev/null || fail "no history saved"
echo "interrupt under Wine: OK"
