#!/usr/bin/env bash
# Each shared library of the plug-in home exports exactly the names it is meant to, and no
# instance of a C++ library template or type information beside them: ELF files are read with
# nm -D, PE files with objdump's export table. NAMES is the whole list of exports, or ~REGEX that
# every export matches when demangled (a library whose interface is a namespace).
#   exports_test.sh FILE NAMES [FILE NAMES ...]
set -uo pipefail
failed=0
while [ $# -ge 2 ]; do
  file=$1 names=$2
  shift 2
  case $(head -c 4 "$file" | od -An -c | tr -d ' ') in
    177ELF) found=$(nm -D --defined-only "$file" | awk '{print $3}' | sort) ;;
    MZ*)
      objdump=${OBJDUMP:-objdump}
      found=$($objdump -p "$file" | sed -n '/\[Ordinal\/Name Pointer\] Table/,/^$/p' |
              sed -n 's/^\s*\[ *[0-9]*\] *\([^ ]*\)$/\1/p' | sort) ;;
    *) echo "FAIL: $file is neither ELF nor PE" >&2; failed=1; continue ;;
  esac
  if [ "${names:0:1}" = "~" ]; then
    strays=$(c++filt <<<"$found" | grep -Ev "${names:1}")
    if [ -z "$found" ] || [ -n "$strays" ]; then
      echo "FAIL: $file exports beside its interface:" >&2
      echo "${strays:-(nothing at all)}" >&2
      failed=1
    else
      echo "$(basename "$file"): exports $(grep -c . <<<"$found") names, each matching ${names:1}"
    fi
    continue
  fi
  expected=$(tr ',' '\n' <<<"$names" | sort)
  if [ "$found" != "$expected" ]; then
    echo "FAIL: $file exports" >&2
    diff <(echo "$expected") <(echo "$found") | sed -n 's/^[<>]/&/p' | c++filt >&2
    failed=1
  else
    echo "$(basename "$file"): exports $(echo $found)"
  fi
done
exit $failed
