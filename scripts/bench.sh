#!/usr/bin/env bash
# Builds the library and the benchmarks optimised (build/bench) and runs them:
#  - the library's own work without a VM (Google Benchmark): option assembly, the deployment
#    properties reader, a performance marker when recording is off, a registry read, each with
#    how it grows with its input;
#  - whole-process start-up and resident memory of a host starting the VM through the library,
#    against a minimal JNI host of our own and the JDK's java launcher, interleaved round by round.
# Every figure is printed with its peer or its target side by side. Installs missing Debian
# packages when run as root.
#   scripts/bench.sh [--rounds N] [--max-rounds N]
# (at least N rounds, then more until every ratio with a target is resolved to 1%, at most the
# second N: 100 and 1000 by default)
set -uo pipefail
source "$(dirname "$0")/common.sh"

rounds=100
max_rounds=1000
while [ $# -gt 0 ]; do
  case $1 in
    --rounds) rounds=${2:?}; shift 2 ;;
    --max-rounds) max_rounds=${2:?}; shift 2 ;;
    *) echo "usage: $0 [--rounds N] [--max-rounds N]" >&2; exit 2 ;;
  esac
done

ensure_packages "${linux_packages[@]}"
jdk=$(find_jdk)
dir=${LMX_BUILD_ROOT:-$top/build}/bench
log=$dir/bench-build.log
mkdir -p "$dir"
say "bench: building in $dir (Release)"
if ! cmake --preset bench -S "$top" -B "$dir" -DLMX_JDK_HOME="$jdk" >"$log" 2>&1 ||
   ! cmake --build "$dir" -j "$(jobs)" >>"$log" 2>&1; then
  tail -n 40 "$log"
  say "bench: build FAILED"
  exit 1
fi

status=0
say "the library's own work (no VM)"
"$dir/bench/micro/lmx_micro_bench" || status=1
say "start-up and memory against a minimal JNI host and the java launcher ($rounds to $max_rounds rounds)"
python3 "$top/bench/startup/compare_startup.py" --build "$dir" --jdk "$jdk" --rounds "$rounds" \
  --max-rounds "$max_rounds" || status=1
exit $status
