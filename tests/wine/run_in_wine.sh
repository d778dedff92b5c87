#!/usr/bin/env bash
# Runs one test program of the win32 build under 32-bit Wine, or with --win64 one of the win64
# build under 64-bit Wine. A display is needed for message boxes: the caller's, else a private
# Xvfb for this one run.
#
#   run_in_wine.sh [--win64] PROGRAM [ARGUMENTS...]
#
# Each width has a prefix of its own: LMX_WINEPREFIX (or WINEPREFIX) for win32, made as a 32-bit
# prefix; LMX_WINE64PREFIX for win64, made as a 64-bit one. Debian's `wine` prefers the 32-bit
# loader whenever it is installed, so the 64-bit programs are started with the 64-bit loader
# itself: `wine64` where it is on PATH, else Debian's /usr/lib/wine/wine64.
#
# The program's output goes through a file rather than straight to our standard output: the
# wineserver and the prefix's service processes that a run starts inherit the program's
# descriptors and outlive it by seconds, and a caller that reads our output through a pipe (as
# CTest does) would wait for them every time. Through the file, the next run also finds the
# server still up and starts in a fraction of a second.
set -eu
export WINEDEBUG="${WINEDEBUG:--all}"
if [ "${1:-}" = "--win64" ]; then
  shift
  loader=$(command -v wine64 || echo /usr/lib/wine/wine64)
  export WINEARCH=win64
  export WINEPREFIX="${LMX_WINE64PREFIX:-$HOME/.cache/lmxcore/wine64}"
else
  loader=wine
  export WINEARCH=win32
  export WINEPREFIX="${WINEPREFIX:-${LMX_WINEPREFIX:-$HOME/.cache/lmxcore/wine32}}"
fi
# Wine makes a missing prefix itself, but not the folders above it.
mkdir -p "$(dirname "$WINEPREFIX")"

log="$(mktemp "${TMPDIR:-/tmp}/lmx-wine.XXXXXX")"
trap 'rm -f "$log"' EXIT
if [ -z "${DISPLAY:-}" ]; then
  xvfb-run -a "$loader" "$@" >"$log" 2>&1 </dev/null &
else
  "$loader" "$@" >"$log" 2>&1 </dev/null &
fi
pid=$!
trap 'kill "$pid" 2>/dev/null || true' INT TERM
# Shows the output as it comes, until the program has ended.
tail -s 0.05 -n +1 -f --pid="$pid" "$log"
rc=0
wait "$pid" || rc=$?
exit "$rc"
