#!/usr/bin/env bash
# Runs one win32 test program under 32-bit Wine. A display is needed for message boxes: the
# caller's, else a private Xvfb for this one run.
#
# The program's output goes through a file rather than straight to our standard output: the
# wineserver and the prefix's service processes that a run starts inherit the program's
# descriptors and outlive it by seconds, and a caller that reads our output through a pipe (as
# CTest does) would wait for them every time. Through the file, the next run also finds the
# server still up and starts in a fraction of a second.
set -eu
export WINEDEBUG="${WINEDEBUG:--all}"
export WINEARCH=win32
export WINEPREFIX="${WINEPREFIX:-${LMX_WINEPREFIX:-$HOME/.cache/lmxcore/wine32}}"
# Wine makes a missing prefix itself, but not the folders above it.
mkdir -p "$(dirname "$WINEPREFIX")"

log="$(mktemp "${TMPDIR:-/tmp}/lmx-wine.XXXXXX")"
trap 'rm -f "$log"' EXIT
if [ -z "${DISPLAY:-}" ]; then
  xvfb-run -a wine "$@" >"$log" 2>&1 </dev/null &
else
  wine "$@" >"$log" 2>&1 </dev/null &
fi
pid=$!
trap 'kill "$pid" 2>/dev/null || true' INT TERM
# Shows the output as it comes, until the program has ended.
tail -s 0.05 -n +1 -f --pid="$pid" "$log"
rc=0
wait "$pid" || rc=$?
exit "$rc"
