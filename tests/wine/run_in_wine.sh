#!/usr/bin/env bash
# Runs one win32 test program under 32-bit Wine. A display is needed for message boxes: the
# caller's, else a private Xvfb for this one run.
set -eu
export WINEDEBUG="${WINEDEBUG:--all}"
export WINEARCH=win32
export WINEPREFIX="${WINEPREFIX:-${LMX_WINEPREFIX:-$HOME/.cache/lmxcore/wine32}}"
if [ -z "${DISPLAY:-}" ]; then
  exec xvfb-run -a wine "$@"
fi
exec wine "$@"
