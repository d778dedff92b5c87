#!/usr/bin/env bash
# The public headers compile with MinGW-w64 beside the system's <windows.h> and <objbase.h>,
# included before them and after them, in C and in C++, warnings as errors; the C build and
# the C++ build then check the identifiers and the interfaces' slots against the system's.
#   mingw_headers_test.sh SOURCE-DIR
set -euo pipefail
source=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for compiler in i686-w64-mingw32-gcc x86_64-w64-mingw32-gcc; do
  command -v $compiler >/dev/null || { echo "FAIL: no $compiler" >&2; exit 1; }
done
for order in before after; do
  for language in c c++; do
    file=$work/probe-$order.${language/c++/cpp}
    {
      [ $order = after ] && printf '#include <windows.h>\n#include <objbase.h>\n'
      printf '#include <lmxcore/lmxcore.h>\n'
      [ $order = before ] && printf '#include <windows.h>\n#include <objbase.h>\n'
      cat "$source/tests/install/mingw_probe.inc"
    } >"$file"
    for compiler in i686-w64-mingw32-gcc x86_64-w64-mingw32-gcc; do
      flags=(-std=c99)
      [ $language = c++ ] && flags=(-std=c++17 -x c++)
      if ! $compiler "${flags[@]}" -Wall -Wextra -Werror -fsyntax-only -I"$source/include" "$file"; then
        echo "FAIL: $compiler, $language, lmxcore.h $order <windows.h>" >&2
        exit 1
      fi
    done
    echo "$language, lmxcore.h $order <windows.h>: compiles (i686 and x86_64)"
  done
done
