#!/usr/bin/env bash
# The Windows .zip (win32 or win64) as CPack makes it from this build: the plug-in home as a folder tree (bin\ with
# the library, the recorder, lmxpanel and lmxhost; lib\ with the jars), the registry template
# beside them, and the headers for hosts; nothing of the tests and no import library.
#   zip_test.sh BUILD-DIR WIDTH
set -euo pipefail
build=$1 width=$2
work=$(mktemp -d "$build/zip-test.XXXXXX")
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

(cd "$build" && cpack -G ZIP -B "$work/out") >"$work/cpack.log" 2>&1 || fail "cpack: $(cat "$work/cpack.log")"
zip=$work/out/lmxcore-1.6.0_04-$width.zip
[ -f "$zip" ] || fail "no $(basename "$zip") in $work/out: $(ls "$work/out")"
unzip -Z1 "$zip" | grep -v '/$' | sort >"$work/entries"
sort >"$work/expected" <<'LIST'
include/lmxcore/com_base.h
include/lmxcore/lmxcore.h
lib/cmake/lmxcore/lmxcoreConfig.cmake
lib/cmake/lmxcore/lmxcoreConfigVersion.cmake
lib/pkgconfig/lmxcore.pc
lumiox/bin/deploy.dll
lumiox/bin/lmxcore.dll
lumiox/bin/lmxhost.exe
lumiox/bin/lmxpanel.exe
lumiox/lib/deploy.jar
lumiox/lib/plugin.jar
lumiox/lmxcore.reg
LIST
diff -u "$work/expected" "$work/entries" || fail "the archive's files differ from the home's"

unzip -q "$zip" -d "$work/tree"
reg=$work/tree/lumiox/lmxcore.reg
head -n 1 "$reg" | grep -q $'^Windows Registry Editor Version 5.00\r$' || fail "the template's first line"
grep -qF $'[HKEY_LOCAL_MACHINE\\SOFTWARE\\Tessaly\\Lumiox\\1.6.0_04]\r' "$reg" || fail "the template lacks the product's key"
grep -q '^"JavaHome"="' "$reg" || fail "the template does not set JavaHome"
[ "$(grep -c $'\r$' "$reg")" = "$(wc -l <"$reg")" ] || fail "the template has lines without CRLF"
for file in lmxcore.dll deploy.dll lmxhost.exe lmxpanel.exe; do
  head -c 2 "$work/tree/lumiox/bin/$file" | grep -q MZ || fail "$file is not a Windows program"
done
echo "zip test: passed ($(wc -l <"$work/entries") files)"
