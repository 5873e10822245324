#!/usr/bin/env bash
# What the macOS build made, read with otool since it cannot run here: each
# program and test executable is a Mach-O executable for its architecture
# and for macOS 11, the arm64 ones carry a code signature (macOS runs no
# unsigned arm64 code), the program links nothing but libSystem, and the
# universal binary holds exactly the two programs.
# Usage: check.sh <x86_64 build> <arm64 build> <universal binary>
set -euo pipefail
OTOOL=${OTOOL:-llvm-otool-14}
LIPO=${LIPO:-llvm-lipo-14}
x86=$1 arm=$2 universal=$3
passed=0 failed=0

check() {
  local what=$1
  shift
  if "$@"; then
    passed=$((passed + 1))
  else
    echo "FAILED: $what" >&2
    failed=$((failed + 1))
  fi
}

# The header's cputype and filetype, e.g. "ARM64 EXECUTE".
header() { "$OTOOL" -hv "$@" | awk '$1 == "MH_MAGIC_64" { print $2, $5 }'; }
is_executable_for() { [ "$(header "$1")" = "$2 EXECUTE" ]; }
# The deployment target in LC_BUILD_VERSION.
min_os() { "$OTOOL" -l "$@" | awk '$1 == "minos" { print $2 }'; }
is_signed() { "$OTOOL" -l "$@" | grep -qx ' *cmd LC_CODE_SIGNATURE'; }
# The libraries it loads, one a line, without their versions.
libraries() { "$OTOOL" -L "$@" | sed -n 's/^\t\(.*\) (compatibility version .*)$/\1/p'; }

for file in "$x86/heftscan" "$x86/heftscan_tests"; do
  check "$file is an x86_64 Mach-O executable" is_executable_for "$file" X86_64
  check "$file is for macOS 11" [ "$(min_os "$file")" = 11.0 ]
done
for file in "$arm/heftscan" "$arm/heftscan_tests"; do
  check "$file is an arm64 Mach-O executable" is_executable_for "$file" ARM64
  check "$file is for macOS 11" [ "$(min_os "$file")" = 11.0 ]
  check "$file is signed" is_signed "$file"
done
for file in "$x86/heftscan" "$arm/heftscan"; do
  check "$file links only /usr/lib/libSystem.B.dylib" \
    [ "$(libraries "$file")" = /usr/lib/libSystem.B.dylib ]
done

# lipo ends its list with a space.
check "$universal holds x86_64 and arm64" [ "$("$LIPO" -archs "$universal" | sed 's/ *$//')" = "x86_64 arm64" ]
slices=$(mktemp -d)
trap 'rm -rf "$slices"' EXIT
for pair in "x86_64 $x86" "arm64 $arm"; do
  read -r arch build <<<"$pair"
  check "$universal's $arch slice is $build/heftscan, unchanged" \
    eval '"$LIPO" -thin "$arch" -output "$slices/$arch" "$universal" && cmp -s "$slices/$arch" "$build/heftscan"'
done

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
