#!/usr/bin/env bash
# The installed tree as a user gets it: `cmake --install` into a prefix of the test's own, the
# whole prefix moved elsewhere, and then from the moved tree
#   - the plug-in home's own lmxhost starts the real Java VM through the library beside it;
#   - the example host, built against the installed CMake package in C and in C++, starts it;
#   - the example host in C, built with the flags of the installed pkg-config file, starts it.
# Every program of the home must find its libraries through $ORIGIN alone.
#   install_test.sh BUILD-DIR SOURCE-DIR JDK-HOME
set -euo pipefail
build=$1 source=$2 jdk=$3
work=$(mktemp -d "$build/install-test.XXXXXX")
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

cmake --install "$build" --prefix "$work/installed" >"$work/install.log" || fail "cmake --install: $(cat "$work/install.log")"
mv "$work/installed" "$work/moved"
prefix=$work/moved
home=$prefix/lib/lumiox

# The layout of the home and of what hosts build against.
for file in bin/liblmxcore.so bin/liblmxdesktop.so bin/libdeploy.so bin/lmxhost bin/lmxpanel lib/plugin.jar lib/deploy.jar; do
  [ -f "$home/$file" ] || fail "the home lacks $file"
done
for file in include/lmxcore/lmxcore.h include/lmxcore/com_base.h lib/cmake/lmxcore/lmxcoreConfig.cmake \
            lib/pkgconfig/lmxcore.pc; do
  [ -f "$prefix/$file" ] || fail "the prefix lacks $file"
done
# No search path of the build tree survives: each is $ORIGIN or nothing.
for file in "$home"/bin/*; do
  paths=$(readelf -d "$file" | sed -n 's/.*(\(RPATH\|RUNPATH\)).*\[\(.*\)\]/\2/p')
  [ -z "$paths" ] || [ "$paths" = '$ORIGIN' ] || fail "$file searches $paths"
done

# The VM library is the JDK's, as a package's post-installation step links it.
mkdir -p "$home/lib/server" "$work/registry" "$work/user"
ln -s "$jdk/lib/server/libjvm.so" "$home/lib/server/libjvm.so"
cat >"$work/registry/system.reg" <<REG
Windows Registry Editor Version 5.00

[HKEY_LOCAL_MACHINE\\SOFTWARE\\Tessaly\\Lumiox\\1.6.0_04]
"JavaHome"="$home"
"HideSystemTrayIcon"=dword:00000001
REG
export LMX_REGISTRY_DIR=$work/registry HOME=$work/user XDG_CONFIG_HOME=$work/user/config XDG_DATA_HOME=$work/user/data
unset USER_LMX_PROFILE _LMX_VM_OPTIONS DEPLOY_PERF_ENABLED

# run NAME COMMAND...: the command must exit 0 and say where the plug-in home is.
run() {
  local name=$1 status=0
  shift
  "$@" >"$work/$name.log" 2>&1 || status=$?
  if [ "$status" -ne 0 ]; then
    cat "$work/$name.log" >&2
    fail "$name exited with status $status"
  fi
  echo "$name: $(grep -c . "$work/$name.log") lines, exit 0"
}
run lmxhost "$home/bin/lmxhost"
grep -qF "$home" "$work/lmxhost.log" || fail "lmxhost does not name the moved home: $(cat "$work/lmxhost.log")"

# The example host, built against the moved package alone.
cmake -S "$source/examples/host" -B "$work/example" -G Ninja -DCMAKE_PREFIX_PATH="$prefix" \
  -DCMAKE_BUILD_TYPE=Debug >"$work/example-configure.log" 2>&1 || fail "example configure: $(cat "$work/example-configure.log")"
cmake --build "$work/example" >"$work/example-build.log" 2>&1 || fail "example build: $(cat "$work/example-build.log")"
run example_host_c "$work/example/example_host_c"
grep -q "the Java VM runs" "$work/example_host_c.log" || fail "the C host: $(cat "$work/example_host_c.log")"
run example_host_cpp "$work/example/example_host_cpp"
grep -q "the Java VM runs; a second thread attached" "$work/example_host_cpp.log" ||
  fail "the C++ host: $(cat "$work/example_host_cpp.log")"

# The same host in C with the pkg-config file's flags, and the library it names.
export PKG_CONFIG_PATH=$prefix/lib/pkgconfig
library=$(pkg-config --variable=library lmxcore)
[ "$(realpath "$library")" = "$(realpath "$home/bin/liblmxcore.so")" ] || fail "pkg-config names $library"
# shellcheck disable=SC2046
cc -std=c99 -Wall -Wextra -Werror -DLMXCORE_LIBRARY_FILE="\"$library\"" "$source/examples/host/host.c" \
  $(pkg-config --cflags --libs lmxcore) -o "$work/pkg_config_host" || fail "the pkg-config build"
run pkg_config_host "$work/pkg_config_host"
echo "install test: passed"
