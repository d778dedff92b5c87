#!/usr/bin/env bash
# Builds the fuzz targets with clang (LMX_FUZZ=ON) and runs each of them in turn, for 60 seconds
# or the longer time given, on a fresh copy of its seed corpus in the build tree. An input
# that crashes a target, or breaks one of its checks, is kept in that target's run folder and
# named in the output. Installs missing Debian packages when run as root.
#   scripts/fuzz.sh [SECONDS]
set -uo pipefail
source "$(dirname "$0")/common.sh"

seconds=${1:-60}
if ! [[ "$seconds" =~ ^[0-9]+$ ]] || [ "$seconds" -lt 60 ]; then
  echo "usage: $0 [SECONDS]  (each target runs that long: 60 or more, default 60)" >&2
  exit 2
fi

ensure_packages "${linux_packages[@]}" "${fuzz_packages[@]}"
jdk=$(find_jdk)
dir=${LMX_BUILD_ROOT:-$top/build}/fuzz

build_log=$dir/fuzz-build.log
say "fuzz: building in $dir"
mkdir -p "$dir"
if ! cmake --preset fuzz -S "$top" -B "$dir" -DLMX_JDK_HOME="$jdk" >"$build_log" 2>&1 ||
   ! cmake --build "$dir" -j "$(jobs)" >>"$build_log" 2>&1; then
  tail -n 40 "$build_log"
  say "fuzz: build FAILED"
  exit 1
fi

# One target at a time, so each has a core to itself even on a small machine.
say "fuzz: running each target for $seconds seconds"
LMX_FUZZ_SECONDS=$seconds ctest --test-dir "$dir" -j 1 --output-on-failure --timeout $((seconds + 300))
status=$?
say "fuzz: runs and any kept inputs are in $dir/fuzz/runs"
exit $status
