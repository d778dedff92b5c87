#!/usr/bin/env bash
# Builds both builds and runs every test: the Linux build natively (unit tests against the
# fake platform, the posix backend, the real Java VM), the same with AddressSanitizer and
# UndefinedBehaviorSanitizer, the win32 build (unit tests and the real DLL) under 32-bit Wine
# with Xvfb, and the win64 build likewise under 64-bit Wine. Installs missing Debian packages
# when run as root.
set -uo pipefail
source "$(dirname "$0")/common.sh"

ensure_packages "${linux_packages[@]}" "${desktop_packages[@]}" "${package_packages[@]}" "${fuzz_packages[@]}" "${win32_packages[@]}" "${win64_packages[@]}"
jdk=$(find_jdk)
root=${LMX_BUILD_ROOT:-$top/build}
log=$root/test-logs
mkdir -p "$log"
passed=0
failed=0

# Adds the figures of one ctest run to the totals; a run that never reached ctest counts as
# one failure.
count() {
  local file=$1 line total bad
  line=$(grep -E 'tests passed, [0-9]+ tests? failed out of [0-9]+' "$file" | tail -n 1)
  if [ -z "$line" ]; then
    failed=$((failed + 1))
    return
  fi
  total=$(sed -E 's/.*out of ([0-9]+).*/\1/' <<<"$line")
  bad=$(sed -E 's/.*, ([0-9]+) tests? failed.*/\1/' <<<"$line")
  passed=$((passed + total - bad))
  failed=$((failed + bad))
}

# Shows the end of a failed configure or build of NAME and counts it as one failure.
build_failed() {
  tail -n 40 "$log/$1-configure.log" "$log/$1-build.log" 2>/dev/null
  say "$1: build FAILED"
  failed=$((failed + 1))
}

# configure+build, then ctest; NAME (the configure preset of CMakePresets.json), BUILD DIR, extra
# cmake arguments...
run_build() {
  local name=$1 dir=$2
  shift 2
  say "$name: building in $dir"
  if ! cmake --preset "$name" -S "$top" -B "$dir" -DLMX_JDK_HOME="$jdk" "$@" >"$log/$name-configure.log" 2>&1 ||
     ! cmake --build "$dir" -j "$(jobs)" >"$log/$name-build.log" 2>&1; then
    build_failed "$name"
    return
  fi
  say "$name: testing"
  (cd "$dir" && ctest -j "$(jobs)" --output-on-failure --timeout 300) 2>&1 | tee "$log/$name-ctest.log" | tail -n 25
  count "$log/$name-ctest.log"
}

run_build linux "$root/linux"
run_build linux-sanitize "$root/linux-sanitize"
# ThreadSanitizer: only the test programs of the threaded cases, against the fake platform and
# the posix backend. The real-VM tests (lmx_jvm_tests) stay out of this run: the JVM is not
# instrumented, so TSan cannot see its synchronisation and would report races that are not
# there. Any report fails the test program; there are no suppressions.
run_tsan() {
  local name=linux-tsan dir=$root/linux-tsan
  local programs=(lmx_unit_tests lmx_posix_tests)
  # The session-bus desktop's bus thread, from a test that starts no VM.
  local bus_thread_test=SessionBusTest.TheBusThreadEndsWithTheLastIconAndStartsAgainWithTheNext
  say "$name: building in $dir"
  if ! cmake --preset "$name" -S "$top" -B "$dir" -DLMX_JDK_HOME="$jdk" >"$log/$name-configure.log" 2>&1 ||
     ! cmake --build "$dir" -j "$(jobs)" --target "${programs[@]}" lmx_desktop_tests >"$log/$name-build.log" 2>&1; then
    build_failed "$name"
    return
  fi
  # gcc's TSan runtime needs its fixed shadow memory layout, which a kernel with high mmap
  # randomisation can refuse; without address randomisation it always fits.
  local norandom=()
  setarch -R true 2>/dev/null && norandom=(setarch -R)
  say "$name: testing"
  (cd "$dir" && TSAN_OPTIONS="halt_on_error=1 exitcode=66 second_deadlock_stack=1" \
     "${norandom[@]}" ctest -j "$(jobs)" --output-on-failure --timeout 300 \
     -R "^($(IFS='|'; echo "${programs[*]}|$bus_thread_test"))\$") 2>&1 | tee "$log/$name-ctest.log" | tail -n 25
  count "$log/$name-ctest.log"
}
run_tsan
# The plain `cmake -S . -B build && cmake --build build` must work with CMake's default
# generator too: Ninja makes the folders of custom commands' outputs by itself, the others do
# not. Only the product and every custom command's output (the jars, the tests' jars and the
# generated resources) are built: the compiled code is the same as in the Ninja builds.
run_default_generator() {
  local name=linux-default-generator dir=$root/linux-default-generator
  local targets=(lmxcore lmxpanel lmxhost deploy lmx_jars lmx_test_jars)
  say "$name: building ${targets[*]} in $dir"
  if ! env -u CMAKE_GENERATOR cmake -S "$top" -B "$dir" -DLMX_JDK_HOME="$jdk" -DCMAKE_BUILD_TYPE=Debug \
         >"$log/$name-configure.log" 2>&1 ||
     ! cmake --build "$dir" -j "$(jobs)" --target "${targets[@]}" >"$log/$name-build.log" 2>&1; then
    build_failed "$name"
    return
  fi
  say "$name: built"
}
run_default_generator
# The fuzz targets with clang, each for a few seconds on its seed corpus.
run_build fuzz "$root/fuzz"

# One Windows build under Wine: NAME (win32 or win64, also its configure preset), the Wine
# loader, the architecture of its prefix, then extra cmake arguments. Wine needs a display for message boxes
# and one prefix per width for the whole run; each width's prefix is made by its first start.
run_wine_build() {
  local name=$1 loader=$2 arch=$3 counts=$log/$1-counts
  shift 3
  local extra
  extra=$(printf '%q ' "$@")
  mkdir -p "$root/$name"
  say "$name: starting Xvfb and the Wine prefix"
  (
    export WINEPREFIX=$root/$name/wineprefix WINEARCH=$arch WINEDEBUG=-all
    if [ "$name" = win64 ]; then export LMX_WINE64PREFIX=$WINEPREFIX; else export LMX_WINEPREFIX=$WINEPREFIX; fi
    xvfb-run -a -s "-screen 0 1024x768x24" bash -c '
      "$1" wineboot -i >/dev/null 2>&1
      shift
      exec "$@"' _ "$loader" bash -c "$(declare -f say count build_failed run_build jobs); $(declare -p top jdk log); passed=0; failed=0;
        run_build $name \"$root/$name\" $extra
        echo \"\$passed \$failed\" >\"$counts\"; wineserver -k 2>/dev/null || true"
  )
  if [ -f "$counts" ]; then
    local wine_passed wine_failed
    read -r wine_passed wine_failed <"$counts"
    passed=$((passed + wine_passed))
    failed=$((failed + wine_failed))
    rm -f "$counts"
  else
    failed=$((failed + 1))
  fi
}
run_wine_build win32 wine win32
# The win64 run also starts the win32 build's host beside its own (the side-by-side test).
run_wine_build win64 "$(wine64_loader)" win64 -DLMX_SIDE_BY_SIDE_WIN32_BUILD="$root/win32"

echo
echo "tests: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
