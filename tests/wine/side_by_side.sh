#!/usr/bin/env bash
# A 32-bit and a 64-bit plug-in installed side by side on one 64-bit Windows: each library reads
# "JavaHome" from its own view of HKEY_LOCAL_MACHINE (the 32-bit one through the WOW64 view) and
# starts the stand-in VM of its own width from its own home.
#
#   side_by_side.sh WIN32_BUILD_DIR WIN64_BUILD_DIR
#
# Runs in the 64-bit prefix of the win64 tests (LMX_WINE64PREFIX), which holds both widths: the
# 32-bit programs are started with the 32-bit loader (`wine`), the 64-bit ones with the 64-bit
# loader (`wine64`, on Debian /usr/lib/wine/wine64).
# Exits 77 (skipped) without a win32 build to take the 32-bit side from.
set -eu
[ -n "$1" ] && [ -f "$1/bin/lmxhost.exe" ] || { echo "no win32 build in '$1': skipped"; exit 77; }
win32=$(cd "$1" && pwd)
win64=$(cd "$2" && pwd)
export WINEDEBUG="${WINEDEBUG:--all}"
export WINEARCH=win64
export WINEPREFIX="${LMX_WINE64PREFIX:-$HOME/.cache/lmxcore/wine64}"
mkdir -p "$(dirname "$WINEPREFIX")"
wine64=$(command -v wine64 || echo /usr/lib/wine/wine64)
display=()
[ -z "${DISPLAY:-}" ] && display=(xvfb-run -a)

work="$win64/side by side"
rm -rf "$work"
mkdir -p "$work"
key='HKLM\Software\Tessaly\Lumiox\1.6.0_04'
cleanup() {
  wine reg delete "$key" /v JavaHome /f >/dev/null 2>&1 || true
  "$wine64" reg delete "$key" /v JavaHome /f >/dev/null 2>&1 || true
}
trap cleanup EXIT

windows() { printf 'Z:%s' "${1//\//\\}"; }

# One plug-in home per width, each with that width's stand-in VM library, and "JavaHome" written
# by the reg program of the same width: the 32-bit one writes the WOW64 view.
for width in 32 64; do
  build=$win64 loader=$wine64
  [ "$width" = 32 ] && build=$win32 loader=wine
  home="$work/home$width"
  mkdir -p "$home/bin/server"
  cp "$build/standin/good/bin/server/jvm.dll" "$home/bin/server/jvm.dll"
  "$loader" reg add "$key" /v JavaHome /d "$(windows "$home")" /f >/dev/null
done

status=0
for width in 32 64; do
  build=$win64 loader=$wine64 other=64
  [ "$width" = 32 ] && build=$win32 loader=wine
  [ "$width" = 64 ] && other=32
  record="$work/record$width.txt"
  rc=0
  LMX_STANDIN_JVM_RECORD=$record timeout 120 "${display[@]}" "$loader" "$build/bin/lmxhost.exe" \
    >"$work/host$width.txt" 2>&1 </dev/null || rc=$?
  if [ "$rc" -ne 0 ]; then
    echo "FAILED: the $width-bit host exited $rc"
    cat "$work/host$width.txt"
    status=1
    continue
  fi
  # The stand-in's record: the VM it created, with the runtime home of its own width's plug-in.
  if ! grep -q '^create 0' "$record" || ! grep -q "^option -Dapplication.home=.*\\\\home$width\$" "$record" ||
     grep -q "home$other" "$record"; then
    echo "FAILED: the $width-bit library did not start the stand-in of its own home"
    cat "$record"
    status=1
    continue
  fi
  echo "ok: the $width-bit library started the stand-in below home$width"
done
exit "$status"
